// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/SystemImageList.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell {

namespace {

using Kind = SystemImageList::Kind;

// What one index stands for. An entry is not changed once it has been added, so an index that was
// handed out keeps its meaning.
struct Entry {
    std::string iconName;
    Kind standIn;
    std::string genericName; // a file type's, tried after iconName
};

constexpr std::string_view PlainFileIcon = "text-x-generic";

constexpr std::array<std::string_view, 11> BuiltInNames = {
    "text-x-generic",        // File
    "folder",                // Folder
    "folder-open",           // OpenFolder
    "user-desktop",          // Desktop
    "computer",              // Computer
    "drive-harddisk",        // Drive
    "drive-optical",         // Optical
    "drive-removable-media", // Removable
    "user-home",             // Home
    "emblem-symbolic-link",  // Link
    "media-optical",         // DiscImage
};

// The registry behind both lists: the same index names the same icon in the small and the large
// list. Indices are never reused or removed.
class Registry {
public:
    // Gives the built-in names the indices 0 to 10, each keyed by its plain name, so asking later
    // for "folder" finds index 1 instead of adding an entry.
    Registry() {
        for (std::size_t i = 0; i < BuiltInNames.size(); ++i)
            add(std::string(BuiltInNames[i]), std::string(BuiltInNames[i]), static_cast<Kind>(i));
    }

    int indexOf(const std::string& iconName, Kind standIn, const std::string& genericName = {}) {
        // Held over both the look-up and the add, so that two threads asking for one new name
        // cannot each add it.
        const std::lock_guard lock(mutex_);
        // A name alone for the built-in kinds and plain names; a file type by both of its names.
        const std::string key = genericName.empty() ? iconName : iconName + '\n' + genericName;
        if (const auto found = byName_.find(key); found != byName_.end())
            return found->second;
        return add(key, iconName, standIn, genericName);
    }

    int count() {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(entries_.size());
    }

    // Copies the entry out under the lock, because a later add may move the vector's storage and
    // leave a reference dangling.
    bool entry(int index, Entry& out) {
        const std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(entries_.size()))
            return false;
        out = entries_[static_cast<std::size_t>(index)];
        return true;
    }

private:
    // Expects the mutex to be held (except during construction) and the key to be new: emplace
    // would keep an old index while the vector still grew.
    int add(const std::string& key, std::string iconName, Kind standIn,
            std::string genericName = {}) {
        const int index = static_cast<int>(entries_.size());
        byName_.emplace(key, index);
        entries_.push_back(Entry{std::move(iconName), standIn, std::move(genericName)});
        return index;
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, int> byName_;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

const SystemImageList& SystemImageList::smallIcons() {
    static const SystemImageList list(true);
    return list;
}

const SystemImageList& SystemImageList::largeIcons() {
    static const SystemImageList list(false);
    return list;
}

int SystemImageList::count() const {
    return TheRegistry().count();
}

std::string SystemImageList::iconName(int index) const {
    Entry entry;
    return TheRegistry().entry(index, entry) ? entry.iconName : std::string();
}

// Names in the order to try them, without repeats; none for an unknown index. Only a file goes on
// to its generic name and then the plain file icon, so index 0 gives just "text-x-generic".
std::vector<std::string> SystemImageList::iconNames(int index) const {
    Entry entry;
    if (!TheRegistry().entry(index, entry))
        return {};
    std::vector<std::string> names{entry.iconName};
    if (entry.standIn == Kind::File) {
        for (const std::string_view more : {std::string_view(entry.genericName), PlainFileIcon})
            if (!more.empty() && std::find(names.begin(), names.end(), more) == names.end())
                names.emplace_back(more);
    }
    return names;
}

SystemImageList::Kind SystemImageList::standIn(int index) const {
    Entry entry;
    return TheRegistry().entry(index, entry) ? entry.standIn : Kind::File;
}

int SystemImageList::indexOfIconName(const std::string& iconName, Kind standIn) {
    if (iconName.empty())
        return indexOf(standIn);
    return TheRegistry().indexOf(iconName, standIn);
}

int SystemImageList::indexOfFileType(const std::string& iconName,
                                     const std::string& genericIconName) {
    if (iconName.empty() && genericIconName.empty())
        return indexOf(Kind::File);
    // With one usable name the plain key serves, so an empty name with "text-x-generic" finds
    // built-in index 0.
    if (iconName.empty() || genericIconName.empty() || genericIconName == iconName)
        return TheRegistry().indexOf(iconName.empty() ? genericIconName : iconName, Kind::File);
    return TheRegistry().indexOf(iconName, Kind::File, genericIconName);
}

} // namespace shell
