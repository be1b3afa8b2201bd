// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/SystemIcons.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QStyle>

namespace shlview {

namespace {

// Turns the kind of a system image into the style icon that SystemImageListIcons falls back on;
// both disc kinds share one picture.
QStyle::StandardPixmap StandardPixmapOf(shell::SystemImageList::Kind kind) {
    using Kind = shell::SystemImageList::Kind;
    switch (kind) {
    case Kind::Folder:
        return QStyle::SP_DirIcon;
    case Kind::OpenFolder:
        return QStyle::SP_DirOpenIcon;
    case Kind::Desktop:
        return QStyle::SP_DesktopIcon;
    case Kind::Computer:
        return QStyle::SP_ComputerIcon;
    case Kind::Drive:
        return QStyle::SP_DriveHDIcon;
    case Kind::Optical:
    case Kind::DiscImage:
        return QStyle::SP_DriveCDIcon;
    case Kind::Removable:
        return QStyle::SP_DriveFDIcon;
    case Kind::Home:
        return QStyle::SP_DirHomeIcon;
    case Kind::Link:
        return QStyle::SP_FileLinkIcon;
    // File leaves the switch to share the final return with any value that has no case.
    case Kind::File:
        break;
    }
    return QStyle::SP_FileIcon;
}

} // namespace

shell::HIMAGELIST CurrentSystemImageList(shell::UINT flags) {
    std::error_code error;
    // With the error_code overload, a failed lookup yields an empty path instead of throwing.
    const std::string current = std::filesystem::current_path(error).string();
    shell::SHFILEINFO info{};
    return reinterpret_cast<shell::HIMAGELIST>(
        shell::SHGetFileInfo(current.c_str(), 0, &info, sizeof info, flags));
}

gui::TImageList SystemImageListIcons(shell::HIMAGELIST list) {
    if (!list)
        return {};
    // The callable holds the cache by shared pointer, so its copies fill and read the same one. It
    // holds list as a bare pointer, which must outlive them.
    auto cache = std::make_shared<QHash<int, QIcon>>();
    return [list, cache](int index) -> QIcon {
        // With a count of 5, indexes 0 to 4 pass; -1 and 5 get a null icon.
        if (index < 0 || index >= list->count())
            return {};
        if (auto it = cache->constFind(index); it != cache->constEnd())
            return *it;
        const QString name = QString::fromStdString(list->iconName(index));
        QIcon icon = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
        // An unnamed icon and a name the theme lacks both arrive here as null.
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(StandardPixmapOf(list->standIn(index)));
        cache->insert(index, icon);
        return icon;
    };
}

} // namespace shlview
