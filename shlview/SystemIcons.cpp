// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/SystemIcons.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>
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

// The icon theme the desktop sets, if any. Where the platform names none (no desktop session,
// the offscreen platform) the freedesktop default theme is taken with the recommended theme
// behind it, from the usual icon folders, so that kinds of file still look different; a
// fallback theme the desktop chose stays.
void EnsureIconTheme() {
    static const bool once = [] {
        if (!QIcon::themeName().isEmpty())
            return true;
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder))
                paths.append(folder);
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("hicolor"));
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)once;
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
    EnsureIconTheme();
    auto cache = std::make_shared<QHash<int, QIcon>>();
    return [list, cache](int index) -> QIcon {
        if (index < 0 || index >= list->count())
            return {};
        if (auto it = cache->constFind(index); it != cache->constEnd())
            return *it;
        // The type's own icon, its generic one, the theme's plain file: the first the theme has.
        QIcon icon;
        for (const std::string& each : list->iconNames(index)) {
            const QString name = QString::fromStdString(each);
            if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
                icon = QIcon::fromTheme(name);
                break;
            }
        }
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(StandardPixmapOf(list->standIn(index)));
        cache->insert(index, icon);
        return icon;
    };
}

} // namespace shlview
