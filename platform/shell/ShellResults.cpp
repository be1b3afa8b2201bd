// SPDX-License-Identifier: GPL-3.0-or-later
// STRRET texts made and read back, and the mapping of errno values to result codes.

#include "shell/ShellResults.h"

#include <cerrno>
#include <cstring>

#include "shell/Encoding.h"
#include "shell/ItemIds.h"
#include "shell/ShellFolder.h"

namespace shell {

// Packs names into STRRET values, reads them back as narrow text, and turns errno values into
// result codes. MakeNarrowStrRet stores short names in the structure and passes the others to
// MakeWideStrRet, which allocates a task block. That block belongs to whoever reads the name:
// StrRetToString frees it. NameOfAsText joins both ends by asking a folder for a name and reading
// it at once.
HRESULT MakeWideStrRet(std::string_view text, STRRET* name) {
    const std::u16string wide = AnsiToWide(text);
    void* block = TaskMalloc().Alloc((wide.size() + 1) * sizeof(WCHAR));
    if (!block)
        return E_OUTOFMEMORY;
    auto* out = static_cast<WCHAR*>(block);
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    out[wide.size()] = 0;
    name->uType = STRRET_WSTR;
    name->pOleStr = out;
    return S_OK;
}

HRESULT MakeNarrowStrRet(std::string_view text, STRRET* name) {
    // A NUL inside the text would end cStr early, and MAX_PATH bytes would leave no room for the
    // terminator.
    if (text.size() >= MAX_PATH || text.find('\0') != std::string_view::npos)
        return MakeWideStrRet(text, name);
    name->uType = STRRET_CSTR;
    std::memcpy(name->cStr, text.data(), text.size());
    name->cStr[text.size()] = '\0';
    return S_OK;
}

HRESULT HresultFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOENT:
        return E_FILE_NOT_FOUND;
    case ENOTDIR:
        return E_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
        return E_ALREADY_EXISTS;
    case ENOMEM:
        return E_OUTOFMEMORY;
    case ENAMETOOLONG:
        return E_NAME_TOO_LONG;
    case EINVAL:
        return E_INVALIDARG;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOMEDIUM:
        return E_NOT_READY;
    default:
        return E_FAIL;
    }
}

bool StrRetToString(STRRET& name, LPCITEMIDLIST id, std::string& text) {
    text.clear();
    switch (name.uType) {
    case STRRET_WSTR:
        if (!name.pOleStr)
            return false;
        text = WideToAnsi(name.pOleStr);
        TaskMalloc().Free(name.pOleStr);
        // Cleared so that a second read returns false and does not free the block twice.
        name.pOleStr = nullptr;
        return true;
    case STRRET_OFFSET: {
        if (!id || name.uOffset >= ReadCount(id))
            return false;
        const char* start = reinterpret_cast<const char*>(id) + name.uOffset;
        // The search for the terminator stops at the id's end: with a count of 20 and offset 14,
        // at most 6 bytes are read.
        text.assign(start, strnlen(start, ReadCount(id) - name.uOffset));
        return true;
    }
    case STRRET_CSTR:
        text.assign(name.cStr, strnlen(name.cStr, MAX_PATH));
        return true;
    default:
        return false;
    }
}

HRESULT NameOfAsText(IShellFolder& folder, LPCITEMIDLIST id, DWORD flags, std::string& text) {
    text.clear();
    STRRET name{};
    // Success codes other than S_OK count as failure too, and become E_FAIL.
    if (const HRESULT hr = folder.GetDisplayNameOf(id, flags, &name); hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return StrRetToString(name, id, text) ? S_OK : E_FAIL;
}

} // namespace shell
