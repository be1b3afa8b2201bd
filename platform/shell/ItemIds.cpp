// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ItemIds.h"

#include <bit>
#include <cstring>

#include "shell/ShellFolder.h"

namespace shell {

// Counts are little-endian; reading them byte by byte keeps ids readable on any host, and the
// layer's struct view (SHITEMID::cb) agrees with it on the little-endian hosts it runs on.
static_assert(std::endian::native == std::endian::little,
              "SHITEMID::cb is read as a native 16-bit count by the layers above");

namespace {

// Goes from the highest byte down, so bytes 01 02 followed by zeros give 0x0201. The unsigned cast
// keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
uint64_t ReadLittle64(const char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

void AppendLittle64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// Byte stores need no alignment: ids are packed end to end, so a count can start at an odd
// address.
void WriteCount(void* id, uint16_t count) {
    auto* bytes = static_cast<unsigned char*>(id);
    bytes[0] = static_cast<unsigned char>(count & 0xFF);
    bytes[1] = static_cast<unsigned char>(count >> 8);
}

std::optional<ItemView> ReadItem(LPCITEMIDLIST ids) {
    if (!ids)
        return std::nullopt;
    const uint16_t cb = ReadCount(ids);
    // The shortest id is 5 bytes: the 4-byte header and the zero that ends an empty name. This
    // also turns away the list terminator (count 0) before its kind and flags are read.
    if (cb < ItemNameOffset + 1)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(ids);
    ItemView view;
    view.id = &ids->mkid;
    view.kind = static_cast<ItemKind>(static_cast<unsigned char>(bytes[2]));
    view.flags = static_cast<uint8_t>(bytes[3]);
    // Bounded by the id's own count, so the searches for a closing zero cannot run on into the
    // next item.
    const std::string_view rest(bytes + ItemNameOffset, cb - ItemNameOffset);
    const std::size_t nameEnd = rest.find('\0');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    view.name = rest.substr(0, nameEnd);
    switch (view.kind) {
    case ItemKind::Computer:
    case ItemKind::Home:
        if (!view.name.empty())
            return std::nullopt;
        break;
    case ItemKind::Volume: {
        // Only the two low flag bits may be set; volumeClass() maps their four values onto the
        // four classes.
        if (view.name.empty() || view.name.front() != '/' || (view.flags & ~0x03u))
            return std::nullopt;
        const std::string_view after = rest.substr(nameEnd + 1);
        const std::size_t labelEnd = after.find('\0');
        if (labelEnd == std::string_view::npos)
            return std::nullopt;
        view.label = after.substr(0, labelEnd);
        break;
    }
    case ItemKind::Entry:
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        // DescribeChild joins this name to the parent's path, so ".." or a "/" would name
        // something other than a direct child.
        if (view.name.empty() || view.name == "." || view.name == ".." ||
            view.name.find('/') != std::string_view::npos || (view.flags & ~0x03u))
            return std::nullopt;
        if (view.kind == ItemKind::Image && view.flags != 0)
            return std::nullopt;
        if (view.kind == ItemKind::ImageEntry) {
            const std::string_view after = rest.substr(nameEnd + 1);
            // The size and time must fill the rest of the id exactly, 8 bytes each.
            if (after.size() != 16 || (view.flags & EntryLink))
                return std::nullopt;
            view.size = ReadLittle64(after.data());
            view.modified = static_cast<int64_t>(ReadLittle64(after.data() + 8));
        }
        break;
    default:
        return std::nullopt;
    }
    return view;
}

// Starts at 2 for the terminator: items of 10 and 20 bytes make 32. The walk stops only at a zero
// count, so the list must be terminated.
std::size_t ListSize(LPCITEMIDLIST ids) {
    if (!ids)
        return 0;
    std::size_t size = 2;
    for (const char* p = reinterpret_cast<const char*>(ids); uint16_t cb = ReadCount(p); p += cb)
        size += cb;
    return size;
}

// A label is stored for a volume only and is otherwise dropped. On false nothing has been
// appended.
bool IdListBuilder::add(ItemKind kind, uint8_t flags, std::string_view name,
                        std::string_view label) {
    std::size_t size = ItemNameOffset + name.size() + 1;
    if (kind == ItemKind::Volume)
        size += label.size() + 1;
    // Without a label, the longest name that fits is 65533 - 5 = 65528 bytes.
    if (size > 0xFFFF - 2)
        return false;
    const std::size_t start = bytes_.size();
    bytes_.resize(start + 2);
    WriteCount(bytes_.data() + start, static_cast<uint16_t>(size));
    bytes_ += static_cast<char>(kind);
    bytes_ += static_cast<char>(flags);
    bytes_.append(name);
    bytes_ += '\0';
    if (kind == ItemKind::Volume) {
        bytes_.append(label);
        bytes_ += '\0';
    }
    return true;
}

// Lets add() write a plain id, then widens its count to cover the 16 bytes that follow: "a.txt"
// gives 10, then 26.
bool IdListBuilder::addImageEntry(uint8_t flags, std::string_view name, uint64_t size,
                                  int64_t modified) {
    const std::size_t start = bytes_.size();
    if (!add(ItemKind::ImageEntry, flags, name))
        return false;
    const std::size_t count = bytes_.size() - start + 16;
    if (count > 0xFFFF - 2) {
        // Takes back what add() appended, so a refused entry leaves the earlier items intact.
        bytes_.resize(start);
        return false;
    }
    WriteCount(bytes_.data() + start, static_cast<uint16_t>(count));
    AppendLittle64(bytes_, size);
    // A time before 1970 survives the unsigned cast, as ReadItem casts it back.
    AppendLittle64(bytes_, static_cast<uint64_t>(modified));
    return true;
}

// Copies the id whole, count included and unchecked; a terminator adds nothing.
void IdListBuilder::addRaw(const SHITEMID* id) {
    bytes_.append(reinterpret_cast<const char*>(id), ReadCount(id));
}

// The builder is left as it was, so each call gives a separate block. With no items the result is
// the empty list, which stands for the Desktop.
LPITEMIDLIST IdListBuilder::take() const {
    void* block = TaskMalloc().Alloc(bytes_.size() + 2);
    if (!block)
        return nullptr;
    auto* out = static_cast<char*>(block);
    std::memcpy(out, bytes_.data(), bytes_.size());
    out[bytes_.size()] = 0;
    out[bytes_.size() + 1] = 0;
    return static_cast<LPITEMIDLIST>(block);
}

} // namespace shell
