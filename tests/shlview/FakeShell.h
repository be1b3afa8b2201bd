// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small shell namespace of its own for the folder tree's tests: folders whose listing,
// attributes, names and renames a test sets, and that count every reference and listing the tree
// takes.
//
// Item ids are [cb][0xF7][name][0], a kind no real folder issues, so the real shell functions
// refuse them. CompareIDs orders children by a rank the test gives them, so that the folder's
// order can differ from the order of the names. All ids handed out are blocks of the task
// allocator. The test owns every folder and enumerator: Release only counts, so a test can check
// that the tree gave every reference back.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/ShellFolder.h"

namespace fake {

using namespace shell;

class Folder;

// An id list of fake ids, one per name, in the task allocator.
LPITEMIDLIST MakeIds(const std::vector<std::string>& names);
// The name in the first fake id of a list; empty for anything else.
std::string NameIn(LPCITEMIDLIST ids);

struct Child {
    std::string name;
    ULONG attributes = SFGAO_FOLDER | SFGAO_HASPROPSHEET;
    Folder* folder = nullptr; // what BindToObject gives; none: binding fails
    int rank = 0;             // the folder's own order: by rank, then by name
};

class Enumerator final : public IEnumIDList {
public:
    explicit Enumerator(std::vector<std::string> names) : names_(std::move(names)) {}
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT Next(ULONG count, LPITEMIDLIST* ids, ULONG* fetched) override;
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }

    long references = 1;

private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

class Folder final : public IShellFolder {
public:
    explicit Folder(std::string parsingName) : parsingName(std::move(parsingName)) {}

    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten, LPITEMIDLIST* ids,
                             ULONG* attributes) override;
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override;
    HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID iid, void** object) override;
    HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) override;
    HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) override;
    HRESULT SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                      LPITEMIDLIST* newId) override;

    Child* Find(const std::string& name);
    // References the tree still holds on this folder and on its enumerators.
    long OutstandingReferences() const;

    // Set by the test.
    std::string parsingName;     // the folder's own; a child's is parsingName + "/" + name
    std::vector<Child> children; // listed in this order
    bool listingFails = false;
    bool tiesFail = false; // CompareIDs of two names of one rank fails (counts as the same place)
    bool ownNameFails = false; // GetDisplayNameOf of the empty list
    bool refuseRenames = false;
    std::string renamedSuffix; // added to a new name, as a shell may adjust names
    std::map<std::u16string, std::vector<std::string>> parses; // ParseDisplayName answers
    std::function<void()> onListing;                           // called by EnumObjects

    // Seen by the test.
    long references = 0;
    int listings = 0;
    DWORD lastListingFlags = 0;
    std::vector<ULONG> attributesAsked;
    std::vector<std::u16string> renamesAsked;
    std::vector<DWORD> renameFlags;

private:
    std::vector<std::unique_ptr<Enumerator>> enumerators_;
};

} // namespace fake
