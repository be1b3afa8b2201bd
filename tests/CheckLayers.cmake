# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DROOT=<source tree> -P CheckLayers.cmake
#
# Fails when a file includes a header of a folder its own folder may not use. Each folder's
# allowed set is one line of the table below; a file's folder is the longest folder of the table
# its path starts with, and so is a header's once the include is found the way the build finds
# it (beside the including file first, then below the include roots). A source file in no folder
# of the table fails too, so that a new folder is given its place here. The folders that stand
# without Qt may not include a Qt header either, nor the GUI layer a POSIX one.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayers.cmake")
endif()

# folder | the folders it may include from (besides its own)
set(KVX_LAYERS
  "core           | platform/disc"
  "png            | core platform/disc"
  "platform/disc  | "
  "platform/gui   | "
  "platform/shell | platform/disc"
  "shlview        | platform/gui platform/shell platform/disc"
  "app            | core png platform/gui shlview platform/disc"
  "tools/fixtures | core"
  "tools          | app core png platform/gui platform/shell platform/disc shlview tools/fixtures"
  "tests/fixtures | tools/fixtures core platform/gui platform/shell"
  "tests/core     | tests/fixtures tools/fixtures core platform/disc"
  "tests/gui      | tests/fixtures tools/fixtures platform/gui"
  "tests/shell    | tests/fixtures tools/fixtures platform/shell platform/disc"
  "tests/shlview  | tests/fixtures tools/fixtures shlview platform/gui platform/shell platform/disc"
  "tests/app      | tests/fixtures tools/fixtures app core platform/gui platform/shell
                    platform/disc shlview"
  "tests/tools    | tests/fixtures tools tools/fixtures core png platform/disc"
)
# Folders that know no Qt, and folders that know no POSIX (the GUI layer and the window are Qt's
# alone; what the window needs of the file system the core or the shell layer asks).
set(KVX_WITHOUT_QT core png platform/disc tools/fixtures tests/core)
set(KVX_WITHOUT_POSIX platform/gui app tests/gui)
set(KVX_POSIX_HEADER "^(unistd|fcntl|dirent|pwd|grp|poll|mntent|spawn|sys/[a-z_]+|linux/[a-z_]+)\\.h$")
# Where a quoted include that is not beside its file is looked for, as the libraries export them:
# app, platform ("gui/...", "shell/..."), the top (the core, "core/...", and shlview's own name,
# "shlview/..."), tools ("fixtures/...", "kvxextract/...") and tests (the support layer, also
# "fixtures/...").
set(KVX_INCLUDE_ROOTS app platform . tools tests)

set(folders)
foreach(row IN LISTS KVX_LAYERS)
  string(REGEX REPLACE "[ \t\n]+" " " row "${row}")
  string(REGEX MATCH "^ *([^ |]+) *\\| *(.*)$" _ "${row}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" uses)
  string(REPLACE " " ";" uses "${uses}")
  list(APPEND folders "${folder}")
  set(ALLOWED_${folder} ${folder} ${uses})
endforeach()

# The longest folder of the table that path lies in, or "" for none.
function(folder_of path out)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" bestLength)
    if((path MATCHES "^${folder}/") AND (length GREATER bestLength))
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(faults)
# Every C++ file of the tree; build trees (a folder holding a CMakeCache.txt) and hidden folders
# are not the tree's.
set(sources)
file(GLOB tops LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
foreach(top IN LISTS tops)
  if((NOT IS_DIRECTORY "${ROOT}/${top}") OR (top MATCHES "^[.]")
     OR (EXISTS "${ROOT}/${top}/CMakeCache.txt"))
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.h")
  list(APPEND sources ${found})
endforeach()
foreach(source IN LISTS sources)
  folder_of("${source}" own)
  if(own STREQUAL "")
    list(APPEND faults "${source} lies in no folder of the layer table")
    continue()
  endif()
  get_filename_component(sourceDir "${source}" DIRECTORY)
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "<(Q[A-Za-z0-9_/]*(\\.h)?)>")
      if(own IN_LIST KVX_WITHOUT_QT)
        list(APPEND faults "${source} includes the Qt header ${CMAKE_MATCH_1}")
      endif()
      continue()
    endif()
    if(line MATCHES "<([^>]+)>")
      set(system "${CMAKE_MATCH_1}")
      if((own IN_LIST KVX_WITHOUT_POSIX) AND (system MATCHES "${KVX_POSIX_HEADER}"))
        list(APPEND faults "${source} includes the POSIX header ${system}")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    set(found "")
    foreach(base IN ITEMS "${sourceDir}" ${KVX_INCLUDE_ROOTS})
      cmake_path(APPEND base "${header}" OUTPUT_VARIABLE candidate)
      cmake_path(NORMAL_PATH candidate)
      # A header generated at configure time is known by its template beside it.
      if(EXISTS "${ROOT}/${candidate}" OR EXISTS "${ROOT}/${candidate}.in")
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      list(APPEND faults "${source} includes ${header}, which is in no folder of the tree")
      continue()
    endif()
    folder_of("${found}" theirs)
    if(theirs STREQUAL "")
      list(APPEND faults "${source} includes ${header} (${found}), which is in no layer")
    elseif(NOT theirs IN_LIST ALLOWED_${own})
      list(APPEND faults "${source} includes ${header} (${found}): ${own} may not use ${theirs}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources count)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across the layers:\n  ${text}")
endif()
message(STATUS "${count} files include only what their layers may use")
