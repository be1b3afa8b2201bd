// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The description of one item of the namespace (Desktop, Computer, Home, a volume, a
// file-system entry, a disc image or an entry inside one) as worked out from its id and its
// parent, and what is told about it: attributes, display and parsing names, icon, type name.

#include <optional>
#include <string>
#include <string_view>

#include "shell/ItemIds.h"

namespace shell {

// Everything the layer needs to know about one item, worked out from its id and its parent.
struct ItemDesc {
    ItemKind kind = ItemKind::Desktop;
    uint8_t flags = 0;                    // an entry's flags as listed (EntryFolder, EntryLink)
    std::string name;                     // an entry's raw name; a volume's mount point
    std::string label;                    // a volume's label
    std::string path;                     // the file-system path; empty for Computer
    VolumeClass cls = VolumeClass::Fixed; // the class of the volume the item is on (or is)
    // A disc image and the entries inside it: the image file's path and the "/"-separated path
    // inside it ("" for the image itself); path is then image + "/" + inside.
    std::string image;
    std::string inside;
    uint64_t size = 0;    // an image entry's size, as listed
    int64_t modified = 0; // an image entry's recording time, as listed
};

// The Desktop as it is now (its path follows the environment).
ItemDesc DesktopDesc();
// A child of parent named by an id; none when parent holds no such kind of item.
std::optional<ItemDesc> DescribeChild(const ItemDesc& parent, const ItemView& child);
// The item an absolute id list names; none for a malformed list.
std::optional<ItemDesc> ResolveAbsolute(LPCITEMIDLIST ids);
// The same, kept for the next question within a listing, which asks several things of one item
// in a row (its name and icon, then its open icon, say). The answer holds until the next call on
// this thread.
const std::optional<ItemDesc>& ResolveAbsoluteOnce(LPCITEMIDLIST ids);

// The SFGAO bits of mask that hold for the item; hr is set when the item cannot be looked at
// (it vanished), and the result is then 0.
ULONG AttributesOf(const ItemDesc& item, ULONG mask, HRESULT& hr);
std::string DisplayNameOf(const ItemDesc& item); // UTF-8
std::string ParsingNameOf(const ItemDesc& item); // raw bytes
int IconIndexOf(const ItemDesc& item, bool open);
std::string TypeNameOf(const ItemDesc& item); // UTF-8
// The icon and the type name of a file (or folder) told by its name alone, as listings tell them,
// the name in the interface language: for items on disk and inside a disc image alike.
int FileIconIndexOf(std::string_view rawName);
std::string FileTypeNameOf(std::string_view rawName, bool isFolder); // UTF-8

// The parsing name of Computer, which has no file-system path.
inline constexpr const char* ComputerParsingName = "::Computer";

} // namespace shell
