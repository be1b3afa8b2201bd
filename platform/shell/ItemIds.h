// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What this layer keeps inside an item id, and the few list operations it needs itself.
//
// An item id is [cb: 2 bytes LE][kind: 1][flags: 1][name bytes][0], and for a volume also
// [label bytes][0]. The name is the raw file-system name of an entry (any byte but NUL and "/"),
// the mount point of a volume, and empty for Computer and Home. Names end with a zero byte so that
// a display name can point into the id itself (STRRET_OFFSET). An entry inside a disc image also
// carries what its folder listed: [size: 8 bytes LE][modified: 8 bytes LE, seconds since 1970],
// so that the file list shows sizes and dates without reading the image again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ShellTypes.h"

namespace shell {

class IMalloc;

enum class ItemKind : uint8_t {
    Desktop = 0, // never stored: the empty list
    Computer = 1,
    Volume = 2,
    Home = 3,
    Entry = 4,      // a file, folder or link below a file-system folder
    Image = 5,      // a disc image file below a file-system folder: a folder of its own (read-only)
    ImageEntry = 6, // a file or folder inside a disc image
};

// Flags of an entry, as the listing saw it.
constexpr uint8_t EntryFolder = 0x01; // a directory, or a link to one
constexpr uint8_t EntryLink = 0x02;   // a symbolic link

// Flags of a volume: its class (see Volumes.h).
enum class VolumeClass : uint8_t { Fixed = 0, Removable = 1, Optical = 2, Network = 3 };

// Offset of the name from the start of an item id.
constexpr UINT ItemNameOffset = 4;

// A checked view of one item id; its strings point into the id.
struct ItemView {
    ItemKind kind = ItemKind::Desktop;
    uint8_t flags = 0;
    std::string_view name;
    std::string_view label;
    uint64_t size = 0;    // an image entry's size
    int64_t modified = 0; // an image entry's recording time
    const SHITEMID* id = nullptr;

    bool isFolder() const {
        return (kind != ItemKind::Entry && kind != ItemKind::ImageEntry) || (flags & EntryFolder);
    }
    VolumeClass volumeClass() const { return static_cast<VolumeClass>(flags & 0x03); }
};

// The few steps through a list that every question about an item takes, several times over:
// inline, so that none costs a call.
inline uint16_t ReadCount(const void* id) {
    const auto* bytes = static_cast<const unsigned char*>(id);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
void WriteCount(void* id, uint16_t count);

// The first item of a list, checked; none for the terminator, a null list or a malformed id.
std::optional<ItemView> ReadItem(LPCITEMIDLIST ids);
inline bool IsEmptyList(LPCITEMIDLIST ids) {
    return ids && ReadCount(ids) == 0;
}
// The list after its first item (the terminator for a one-item list).
inline LPCITEMIDLIST SkipFirst(LPCITEMIDLIST ids) {
    return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const char*>(ids) + ReadCount(ids));
}
inline bool HasOneItem(LPCITEMIDLIST ids) {
    return ids && ReadCount(ids) != 0 && ReadCount(SkipFirst(ids)) == 0;
}
std::size_t ListSize(LPCITEMIDLIST ids);

// Builds an id list item by item, then hands it over as a task-allocator block.
class IdListBuilder {
public:
    // False when the item does not fit in an id's 16-bit count.
    bool add(ItemKind kind, uint8_t flags, std::string_view name, std::string_view label = {});
    bool addImageEntry(uint8_t flags, std::string_view name, uint64_t size, int64_t modified);
    void addRaw(const SHITEMID* id);
    // A new block holding the items and the terminator; null when memory cannot be had.
    LPITEMIDLIST take() const;
    // The items so far, without the terminator.
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The process-wide task allocator (the one SHGetMalloc hands out), without a reference.
IMalloc& TaskMalloc();

} // namespace shell
