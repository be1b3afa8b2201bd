// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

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
    // The built-in kind that stands in when the theme has no icon of that name.
    Kind standIn(int index) const;

    // The index of a kind, or of a MIME icon name (registered on first use).
    static int indexOf(Kind kind) { return static_cast<int>(kind); }
    static int indexOfIconName(const std::string& iconName, Kind standIn);

private:
    explicit SystemImageList(bool small) : small_(small) {}
    bool small_;
};

} // namespace shell
