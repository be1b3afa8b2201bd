# SPDX-License-Identifier: GPL-3.0-or-later
# What an installation lays down beside the programs (man pages, documents), and the Debian
# package that `make package` builds from the same installation.

# Man pages, written by hand; a page ending in .in has the version filled in. Installed
# compressed, as Debian's own are: the English ones under man1, the Japanese ones (man -L ja)
# under ja/man1.
set(KVX_MAN_PAGES_GZ "")
# kvx_man_pages(LANGUAGE_FOLDER PAGE...): LANGUAGE_FOLDER is "" for English, "ja/" for Japanese.
function(kvx_man_pages folder)
  set(names "")
  set(gz_files "")
  foreach(page IN LISTS ARGN)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
    if(name IN_LIST names)
      continue()
    endif()
    list(APPEND names ${name})
    set(page_out ${CMAKE_BINARY_DIR}/man/${folder}${name})
    if(page MATCHES "\\.in$")
      configure_file(${page} ${page_out} @ONLY)
    else()
      configure_file(${page} ${page_out} COPYONLY)
    endif()
    add_custom_command(OUTPUT ${page_out}.gz
                       COMMAND gzip -9nc ${page_out} > ${page_out}.gz
                       DEPENDS ${page_out} ${CMAKE_SOURCE_DIR}/${page}
                       COMMENT "Compressing man page ${folder}${name}")
    list(APPEND gz_files ${page_out}.gz)
  endforeach()
  install(FILES ${gz_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/${folder}man1)
  set(KVX_MAN_PAGES_GZ ${KVX_MAN_PAGES_GZ} ${gz_files} PARENT_SCOPE)
endfunction()
kvx_man_pages("" docs/man/kvxconv.1.in docs/man/kvxextract.1.in)
kvx_man_pages("ja/" docs/man/ja/kvxconv.1.in docs/man/ja/kvxextract.1.in)
add_custom_target(man-pages ALL DEPENDS ${KVX_MAN_PAGES_GZ})

# Shell completion: bash's loaded on demand by the command's name, zsh's where Debian's zsh looks
# for the completions of packages.
foreach(program kvxextract kvxconv)
  install(FILES packaging/completion/${program}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  install(FILES packaging/completion/_${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endforeach()

install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The licence as Debian wants it named: a machine-readable copyright file pointing at the system's
# copy of the GPL-3 (common-licenses), and a changelog of the release in Debian's format,
# compressed, beside CHANGELOG.md, which has the changes in full.
configure_file(packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
execute_process(COMMAND date -u -d "${KVX_RELEASE_DATE}" -R
                OUTPUT_VARIABLE KVX_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog >
                           ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
                   COMMENT "Compressing the Debian changelog")
add_custom_target(debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `make package` (cpack -G DEB in the build folder). The package installs
# where the build was configured to, so the installed program knows its own folder; the
# Makefile configures /usr for it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvxconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kvxconv developers")
set(CPACK_PACKAGE_CONTACT "${KVX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "takes the pictures out of a game's packed KVX files")
# Debian's extended description: lines of at most 80 columns, the first not repeating the summary.
set(CPACK_PACKAGE_DESCRIPTION
    "Some games keep every picture as a packed image file (.KVX: a short header,\n"
    "then an ordinary BMP file). kvxconv searches a game CD, a disc image or an\n"
    "install folder for them in a three-step wizard window (Japanese or English\n"
    "interface) and writes every picture out as a BMP file at the same relative\n"
    "path under a chosen folder. kvxextract does the same on the command line.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KVX_HOMEPAGE}")
# The libraries come from dpkg-shlibdeps; Qt's platform plugins (the X11 and Wayland ones) are a
# package of their own that no library pulls in, and without them the window cannot start on a
# minimal system; xdg-open runs the file list's "Open". The layout's pixel sizes assume the IPA
# Gothic font's metrics; the file list's type icons are named by the freedesktop icon names,
# which the Adwaita theme has in full.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, adwaita-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
