// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shell's own types and constants, written from the values the tool relies on. The names are
// the ones the desktop shell's documentation uses, kept in namespace shell so that nothing here
// clashes with a system header.

#include <cstddef>
#include <cstdint>

namespace shell {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using BOOL = int;
using LPARAM = intptr_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using HWND = void*; // the owner window: passed through, never dereferenced here
using IBindCtx = void;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u); // from ERROR_FILE_NOT_FOUND
constexpr HRESULT E_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7u); // from ERROR_ALREADY_EXISTS
constexpr HRESULT E_INVALID_NAME = static_cast<HRESULT>(0x8007007Bu);   // from ERROR_INVALID_NAME
constexpr HRESULT E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u); // from ERROR_PATH_NOT_FOUND
constexpr HRESULT E_NOT_READY = static_cast<HRESULT>(0x80070015u);      // from ERROR_NOT_READY
constexpr HRESULT E_BAD_FORMAT = static_cast<HRESULT>(0x8007000Bu);     // from ERROR_BAD_FORMAT
constexpr HRESULT E_NAME_TOO_LONG = static_cast<HRESULT>(0x800700CEu);  // a name over 255 bytes

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// CompareIDs reports its ordering in the low 16 bits of a success code, read as a signed number.
constexpr HRESULT MakeCompareResult(int order) {
    return static_cast<HRESULT>(static_cast<uint16_t>(order < 0 ? -1 : order > 0 ? 1 : 0));
}
constexpr int CompareResultOrder(HRESULT hr) {
    return static_cast<int16_t>(hr & 0xFFFF);
}

// An item id: a 16-bit little-endian count (its own two bytes included), then cb - 2 bytes of data
// that belong to the folder that issued it. A list is a run of ids ended by a zero count; the
// empty list names the desktop.
#pragma pack(push, 1)
struct SHITEMID {
    uint16_t cb;
    uint8_t abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// Interface identifiers for BindToObject and QueryInterface.
enum class IID { IUnknown, IMalloc, IShellFolder, IEnumIDList };
using REFIID = IID;

// SFGAO: attribute bits of shell items.
constexpr ULONG SFGAO_CANRENAME = 0x00000010;
constexpr ULONG SFGAO_HASPROPSHEET = 0x00000040;
constexpr ULONG SFGAO_LINK = 0x00010000;
constexpr ULONG SFGAO_READONLY = 0x00040000;
constexpr ULONG SFGAO_HIDDEN = 0x00080000;
constexpr ULONG SFGAO_STREAM = 0x00400000;
constexpr ULONG SFGAO_REMOVABLE = 0x02000000;
constexpr ULONG SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr ULONG SFGAO_FOLDER = 0x20000000;
constexpr ULONG SFGAO_FILESYSTEM = 0x40000000;
constexpr ULONG SFGAO_HASSUBFOLDER = 0x80000000;

// SHCONTF: what EnumObjects lists.
constexpr DWORD SHCONTF_FOLDERS = 0x0020;
constexpr DWORD SHCONTF_NONFOLDERS = 0x0040;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x0080;

// SHGDN: display-name kinds.
constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_INFOLDER = 0x0001;
constexpr DWORD SHGDN_FOREDITING = 0x1000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

// STRRET: how GetDisplayNameOf hands a name back.
constexpr UINT STRRET_WSTR = 0;   // pOleStr, a UTF-16 block of the task allocator
constexpr UINT STRRET_OFFSET = 1; // uOffset, a narrow text inside the item id itself
constexpr UINT STRRET_CSTR = 2;   // cStr, a narrow text in the structure's own buffer
constexpr std::size_t MAX_PATH = 260;
struct STRRET {
    UINT uType;
    union {
        WCHAR* pOleStr;
        UINT uOffset;
        char cStr[MAX_PATH];
    };
};

// SHGFI: what SHGetFileInfo answers.
constexpr UINT SHGFI_LARGEICON = 0x0000;
constexpr UINT SHGFI_SMALLICON = 0x0001;
constexpr UINT SHGFI_OPENICON = 0x0002;
constexpr UINT SHGFI_PIDL = 0x0008;
constexpr UINT SHGFI_ICON = 0x0100;
constexpr UINT SHGFI_DISPLAYNAME = 0x0200;
constexpr UINT SHGFI_TYPENAME = 0x0400;
constexpr UINT SHGFI_ATTRIBUTES = 0x0800;
constexpr UINT SHGFI_SYSICONINDEX = 0x4000;

class SystemImageList;
using HIMAGELIST = const SystemImageList*;

struct SHFILEINFO {
    void* hIcon;
    int iIcon;
    DWORD dwAttributes;
    char szDisplayName[MAX_PATH];
    char szTypeName[80];
};

// Times are 100-nanosecond ticks since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

constexpr int SHGDFIL_FINDDATA = 1;
constexpr int CSIDL_DESKTOP = 0x0000;

constexpr DWORD SEE_MASK_INVOKEIDLIST = 0x0000000C;
constexpr int SW_SHOWNORMAL = 1;
struct SHELLEXECUTEINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    const char* lpVerb;
    const char* lpFile;
    const char* lpParameters;
    const char* lpDirectory;
    int nShow;
    void* hInstApp;
    void* lpIDList; // an absolute item id list with SEE_MASK_INVOKEIDLIST
    const char* lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    void* hIcon;
    void* hProcess;
};

} // namespace shell
