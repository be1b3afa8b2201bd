// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Disc images in the namespace: an image file in a file-system folder is a folder of its own
// (ItemKind::Image), and the files and folders it holds are image entries (ItemKind::ImageEntry),
// read-only. A listing shows a file as an image when its name carries the extension of a format
// of the disc reader's table and its first bytes pass that table's content test (a few bytes,
// read only for files so named); a file named like an image that is none is a plain file. The
// image is opened whole when it is bound as a folder or a path into it is parsed.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "disc/DiscImage.h"
#include "shell/ItemDesc.h"
#include "shell/ItemIds.h"

namespace shell {

// Whether a file name says it may hold a disc image: the extension of a format of the table
// (.iso, .bin, .img, .mdf, .mds, .cue, .ccd, .nrg, .toc) in any case of letters.
bool HasImageExtension(std::string_view name);

// Whether the file name in the folder open as dirFd (AT_FDCWD for a path) is shown as an image:
// its name says so and its content passes the test.
bool IsImageFileAt(int dirFd, const char* name);

inline bool IsImageKind(ItemKind kind) {
    return kind == ItemKind::Image || kind == ItemKind::ImageEntry;
}

// A child of an image or of a folder inside one; none when parent holds no such item.
std::optional<ItemDesc> DescribeImageChild(const ItemDesc& parent, const ItemView& child);

// What AttributesOf, IconIndexOf and TypeNameOf tell of an image or an entry inside one.
ULONG ImageAttributesOf(const ItemDesc& item, ULONG mask, HRESULT& hr);
int ImageIconIndexOf(const ItemDesc& item, bool open);
std::string ImageTypeNameOf(const ItemDesc& item);

// An open image, shared by the folder objects over it: one thread reads it at a time.
struct SharedImage {
    std::mutex lock;
    std::unique_ptr<kvx::disc::DiscImage> image;
};

// The image file at path, opened (or the copy already open, when the file has not changed since).
// Null with hr set when it cannot be read as an image.
std::shared_ptr<SharedImage> OpenSharedImage(const std::string& path, HRESULT& hr);

// The result for a failure reading an image.
HRESULT HresultOfDiscError(const kvx::disc::DiscError& error);

// Adds one image-entry id per component of a relative path inside the image or image folder
// item; every component must be there, and all but the last must be folders.
HRESULT AddImageComponents(const ItemDesc& folder, std::string_view relative,
                           IdListBuilder& builder);

// The id of an entry as a folder inside an image lists it; empty when it cannot be one (a name
// no id can carry).
std::string EncodedImageEntry(const kvx::disc::DiscEntry& entry);

} // namespace shell
