// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartFolders.h"

#include <utility>

#include "core/TextRules.h"
#include "disc/DiscImage.h"
#include "shlview/StartPlaces.h"

#ifndef KVX_INSTALL_BINDIR
#error "KVX_INSTALL_BINDIR names the configured install folder of the programs"
#endif

namespace app {
namespace {

// Picks the folders the window starts with, from the start argument or from where the program
// itself lies. The static here holds an optional replacement for the configured install folder;
// InstalledBinFolder() reads it at each call, so DefaultStartFolders() follows a change made
// through SetInstalledBinFolder() at once.
std::optional<std::string>& InstalledOverride() {
    static std::optional<std::string> folder;
    return folder;
}

// Cuts at the last slash: "/games/disc.iso" gives "/games", while "/disc.iso" and a name without a
// slash both give "/" rather than an empty string.
std::string ParentFolder(const std::string& cleanPath) {
    const size_t slash = cleanPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : cleanPath.substr(0, slash);
}

} // namespace

StartFolders StartFoldersFor(const StartArgument& argument) {
    if (argument.kind == StartArgument::Kind::Image) {
        // The output goes beside the image, also for a folder inside it.
        const std::optional<kvx::disc::ImagePath> image = kvx::disc::SplitImagePath(argument.path);
        return {argument.path, ParentFolder(image ? image->image : argument.path)};
    }
    return {argument.path, argument.path};
}

StartFolders DefaultStartFolders(std::string_view executablePath) {
    const std::string own = kvx::DefaultFolder(executablePath);
    // An empty or relative folder cannot be matched with the install location, so it is kept as
    // the start without looking for a disc.
    if (own.empty() || own.front() != '/' || !kvx::SameFolder(own, InstalledBinFolder()))
        return {own, own};
    // The installed program: its folder holds no game data, so start where the data is likely.
    if (const std::optional<std::string> disc = shlview::FirstOpticalVolume())
        return {*disc, *disc};
    const std::string home = shlview::HomeFolder();
    return {home, home};
}

std::string InstalledBinFolder() {
    if (const std::optional<std::string>& folder = InstalledOverride())
        return *folder;
    return KVX_INSTALL_BINDIR;
}

std::optional<std::string> SetInstalledBinFolder(std::optional<std::string> folder) {
    return std::exchange(InstalledOverride(), std::move(folder));
}

} // namespace app
