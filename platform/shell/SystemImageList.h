// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace shell {

// The "system image list": a process-wide registry of icon kinds. The shell layer hands out
// stable indices (the same index in the small and the large list); the GUI layer turns an index
// into a picture through iconName() and, where the icon theme has none, standardIcon().
class SystemImageList {
public:
    // The built-in kinds, at fixed indices; file types by MIME icon name follow them.
    enum class Kind {
        File = 0,
        Folder,
        OpenFolder,
        Desktop,
        Computer,
        Drive,
        Optical,
        Removable,
        Home,
        Link,
        DiscImage,
    };

    static const SystemImageList& smallIcons();
    static const SystemImageList& largeIcons();

    int iconSize() const { return small_ ? 16 : 32; } // pixels
    int count() const;
    // The icon theme's name for an index ("folder", "drive-harddisk", "image-bmp", ...); empty
    // for an index out of range.
    std::string iconName(int index) const;
    // The names to ask the icon theme for, in order: iconName(), then for a file type its
    // generic icon ("image-x-generic") and the theme's plain file ("text-x-generic"), so that a
    // theme without the type's own icon still tells kinds of file apart. Empty out of range.
    std::vector<std::string> iconNames(int index) const;
    // The built-in kind that stands in when the theme has none of those names.
    Kind standIn(int index) const;

    // The index of a kind, or of a MIME icon name (registered on first use).
    static int indexOf(Kind kind) { return static_cast<int>(kind); }
    static int indexOfIconName(const std::string& iconName, Kind standIn);
    // The index of a file type's icon: its MIME type's icon name, then its generic icon name.
    // Types that share both share an index.
    static int indexOfFileType(const std::string& iconName, const std::string& genericIconName);

private:
    explicit SystemImageList(bool small) : small_(small) {}
    bool small_;
};

} // namespace shell
