// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shell's free functions and the base services the controls format with.

#include <memory>
#include <string>

#include "shell/Encoding.h"
#include "shell/ShellFolder.h"

namespace shell {

// The process-wide task allocator (one reference for the caller) and the desktop folder.
HRESULT SHGetMalloc(IMalloc** allocator);
HRESULT SHGetDesktopFolder(IShellFolder** folder);
// CSIDL_DESKTOP only: the desktop's (empty) absolute id list, a task-allocator block.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* ids);
// The file-system path of an absolute id list into a buffer of MAX_PATH characters; false for a
// virtual item or a path that does not fit. The second form has no length limit.
BOOL SHGetPathFromIDList(LPCITEMIDLIST ids, char* path);
bool SHGetPathFromIDList(LPCITEMIDLIST ids, std::string& path);
// With SHGFI_PIDL, the item named by an absolute id list; otherwise a path. With
// SHGFI_SYSICONINDEX the result is the system image list handle (small with SHGFI_SMALLICON).
uintptr_t SHGetFileInfo(LPCITEMIDLIST ids, DWORD fileAttributes, SHFILEINFO* info, UINT size,
                        UINT flags);
uintptr_t SHGetFileInfo(const char* path, DWORD fileAttributes, SHFILEINFO* info, UINT size,
                        UINT flags);
// SHGDFIL_FINDDATA: a WIN32_FIND_DATA of a child of the folder, from stat.
HRESULT SHGetDataFromIDList(IShellFolder* folder, LPCITEMIDLIST id, int format, void* data,
                            int size);
// What a caller reads of the find data. Whether a file may be written (FILE_ATTRIBUTE_READONLY)
// is one more question to the file system for every file, which a caller that shows only sizes
// and times need not have asked.
enum class FindDataFields {
    All,          // the answer of SHGetDataFromIDList
    SizeAndTimes, // the same sizes, times and name; no attributes (0)
};
// SHGetDataFromIDList(SHGDFIL_FINDDATA) into found, with the fields asked for; found is zeroed
// first, and stays so on failure.
HRESULT GetFindData(IShellFolder* folder, LPCITEMIDLIST id, FindDataFields fields,
                    WIN32_FIND_DATA& found);
// SEE_MASK_INVOKEIDLIST with the verb "Open": starts the desktop's default application for the
// item, through the open action below.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);

// What "Open" does. The default starts the desktop's default application without a shell in
// between; tests put a recorder in its place.
class OpenAction {
public:
    virtual ~OpenAction() = default;
    virtual bool open(const std::string& path) = 0;
};
// Replaces the open action; gives back the previous one. Null restores the default.
std::shared_ptr<OpenAction> SetOpenAction(std::shared_ptr<OpenAction> action);

// Base services.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime);
// Compares two narrow (UTF-8) texts in the user's collation, as lstrcmpA does: <0, 0, >0.
int lstrcmpA(const char* first, const char* second);

// Live blocks of the task allocator, so that tests can check that everything was given back.
std::size_t ShellMallocLiveBlocks();

} // namespace shell
