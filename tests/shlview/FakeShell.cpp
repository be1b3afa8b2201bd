// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeShell.h"

#include <cstring>

#include "shell/Encoding.h"
#include "shlview/ShlView.h"

namespace fake {

namespace {

constexpr uint8_t FakeKind = 0xF7;

// Stores 16 bits with the low byte first, so an item, its four extra bytes included, must stay
// within 65535 bytes.
void PutCount(uint8_t* at, std::size_t count) {
    at[0] = static_cast<uint8_t>(count & 0xFF);
    at[1] = static_cast<uint8_t>(count >> 8);
}

std::size_t CountAt(const uint8_t* at) {
    return at[0] | (at[1] << 8);
}

// Copies at most one byte less than the buffer holds into zeroed memory, so the text is always
// terminated; a longer one is cut.
void Fill(STRRET* name, const std::string& text) {
    name->uType = STRRET_CSTR;
    std::memset(name->cStr, 0, sizeof name->cStr);
    std::memcpy(name->cStr, text.data(), std::min(text.size(), sizeof name->cStr - 1));
}

} // namespace

// Each name takes 4 bytes more than its length: two for the count, one for the kind and one for
// the closing zero. A zero count ends the list, so {"a", "bc"} takes 5 + 6 + 2 = 13 bytes. The
// caller owns the block. No names at all give the empty list, which stands for the folder itself.
LPITEMIDLIST MakeIds(const std::vector<std::string>& names) {
    std::size_t size = 2;
    for (const std::string& name : names)
        size += 4 + name.size();
    auto* block = static_cast<uint8_t*>(shlview::ShellMalloc->Alloc(size));
    uint8_t* at = block;
    for (const std::string& name : names) {
        PutCount(at, 4 + name.size());
        at[2] = FakeKind;
        std::memcpy(at + 3, name.data(), name.size());
        at[3 + name.size()] = 0;
        at += 4 + name.size();
    }
    PutCount(at, 0);
    return reinterpret_cast<LPITEMIDLIST>(block);
}

// The length comes from the count, not from the closing zero. The count is tested before the kind
// is read, because an empty list is only two bytes long and has no third.
std::string NameIn(LPCITEMIDLIST ids) {
    const auto* at = reinterpret_cast<const uint8_t*>(ids);
    if (!at || CountAt(at) < 4 || at[2] != FakeKind)
        return {};
    return std::string(reinterpret_cast<const char*>(at + 3), CountAt(at) - 4);
}

// Hands out one id per call however many are asked for, so a caller must loop until S_FALSE. Each
// id is a new block that the caller has to free.
HRESULT Enumerator::Next(ULONG, LPITEMIDLIST* ids, ULONG* fetched) {
    *ids = nullptr;
    if (fetched)
        *fetched = 0;
    if (next_ >= names_.size())
        return S_FALSE;
    *ids = MakeIds({names_[next_++]});
    if (fetched)
        *fetched = 1;
    return S_OK;
}

HRESULT Folder::ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG*, LPITEMIDLIST* ids,
                                 ULONG*) {
    *ids = nullptr;
    const auto it = parses.find(displayName ? std::u16string(displayName) : std::u16string());
    if (it == parses.end())
        return E_INVALIDARG;
    *ids = MakeIds(it->second);
    return S_OK;
}

// The call is counted and onListing runs before listingFails and children are read, so a callback
// can still change the outcome of this very listing. The names are copied, so later changes to
// children do not reach an enumerator already handed out.
HRESULT Folder::EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) {
    ++listings;
    lastListingFlags = flags;
    if (onListing)
        onListing();
    *enumerator = nullptr;
    if (listingFails)
        return E_ACCESSDENIED;
    std::vector<std::string> names;
    for (const Child& child : children)
        names.push_back(child.name);
    enumerators_.push_back(std::make_unique<Enumerator>(std::move(names)));
    *enumerator = enumerators_.back().get();
    return S_OK;
}

// Looks at the first id only and so goes down one level. The reference given to the caller is
// counted on the child folder, not on this one.
HRESULT Folder::BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID iid, void** object) {
    *object = nullptr;
    Child* child = Find(NameIn(ids));
    if (!child || !child->folder || iid != IID::IShellFolder)
        return E_FAIL;
    child->folder->AddRef();
    *object = child->folder;
    return S_OK;
}

// Rank comes before name: "z" of rank 1 sorts ahead of "a" of rank 2. A name that is no child
// counts as rank 0. With tiesFail set, an id still compares equal to itself.
HRESULT Folder::CompareIDs(LPARAM, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    const std::string a = NameIn(first);
    const std::string b = NameIn(second);
    const Child* childA = Find(a);
    const Child* childB = Find(b);
    const int rankA = childA ? childA->rank : 0;
    const int rankB = childB ? childB->rank : 0;
    // Different names never compare equal, whatever their ranks: finding a child relies on it.
    if (rankA != rankB)
        return MakeCompareResult(rankA < rankB ? -1 : 1);
    if (tiesFail && a != b)
        return E_FAIL;
    return MakeCompareResult(a.compare(b));
}

// The caller's mask is recorded as asked, then narrowed to what all the given children share.
HRESULT Folder::GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) {
    attributesAsked.push_back(*attributes);
    for (UINT i = 0; i < count; ++i) {
        const Child* child = Find(NameIn(ids[i]));
        if (!child)
            return E_FAIL;
        *attributes &= child->attributes;
    }
    return S_OK;
}

HRESULT Folder::GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) {
    if (id && id->mkid.cb == 0) {
        if (ownNameFails)
            return E_FAIL;
        Fill(name, parsingName);
        return S_OK;
    }
    const Child* child = Find(NameIn(id));
    if (!child)
        return E_FAIL;
    Fill(name, (flags & SHGDN_FORPARSING) ? parsingName + "/" + child->name : child->name);
    return S_OK;
}

// The request is recorded before it can be refused, so a test sees refused renames too. The new id
// carries the name as stored, with renamedSuffix, which may differ from the name asked for; the
// old id no longer finds the child.
HRESULT Folder::SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD flags, LPITEMIDLIST* newId) {
    *newId = nullptr;
    renamesAsked.push_back(name ? std::u16string(name) : std::u16string());
    renameFlags.push_back(flags);
    Child* child = Find(NameIn(id));
    if (refuseRenames || !child)
        return E_ACCESSDENIED;
    child->name = shell::WideToAnsi(renamesAsked.back()) + renamedSuffix;
    *newId = MakeIds({child->name});
    return S_OK;
}

// The result points into children and holds until that vector changes. An empty name finds
// nothing, which is how foreign and null ids end up refused.
Child* Folder::Find(const std::string& name) {
    for (Child& child : children)
        if (!name.empty() && child.name == name)
            return &child;
    return nullptr;
}

// Folders start at 0 references and enumerators at 1, the caller's own, so the sum is 0 once
// everything was given back.
long Folder::OutstandingReferences() const {
    long total = references;
    for (const auto& enumerator : enumerators_)
        total += enumerator->references;
    return total;
}

} // namespace fake
