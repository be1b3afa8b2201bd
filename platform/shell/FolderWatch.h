// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Folders of the file system watched for what other programs do in them: entries made, removed,
// renamed, written or touched. The changes of each folder are gathered and told in one report
// once that folder has been quiet for a moment (QuietMs), and at the latest MaxDelayMs after the
// first of them, so that a copy of ten thousand files into a folder is one report, not ten
// thousand, and a busy folder elsewhere holds no other folder's report back.
//
// Each watch is named by a key of the caller's (a control, a tree node) and watches the folder an
// absolute id list names. Only folders of the file system are watched: virtual folders (Computer)
// change with the mounts, and disc images and the folders inside them are read-only. Several keys
// may watch the same folder. A folder that goes away is reported once more, and its watch ends;
// its key stays known (Watching) until it is watched anew or unwatched.
//
// Ownership: the object owns its inotify descriptor and closes it when it goes. Reports arrive
// through Qt's event loop on the thread that made the object; a key unwatched meanwhile is not
// reported.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QBasicTimer>
#include <QObject>

#include "shell/ShellTypes.h"

class QSocketNotifier;

namespace shell {

class FolderWatch : public QObject {
public:
    using Key = const void*;
    // Told the keys whose folders changed (each once), in no particular order.
    using Changed = std::function<void(const std::vector<Key>& keys)>;

    static constexpr int QuietMs = 150;
    static constexpr int MaxDelayMs = 2000;

    explicit FolderWatch(Changed changed, QObject* parent = nullptr);
    ~FolderWatch() override;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches the folder an absolute id list names under key, in place of what key watched.
    // foldersOnly: only folders made, removed or renamed in it count (and the folder itself going
    // away), as for a tree that shows no files. False when the folder is no file-system folder
    // or cannot be watched (the system's limit of watches reached, say): key then watches nothing.
    bool Watch(Key key, LPCITEMIDLIST absoluteIds, bool foldersOnly = false);
    void Unwatch(Key key);
    // Whether key watches a folder, or did until that folder went away.
    bool Watching(Key key) const { return keys_.count(key) != 0; }
    // Whether changes are gathered and not yet told.
    bool Pending() const { return !pending_.empty(); }

    using Clock = std::chrono::steady_clock;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Watched {
        int descriptor;
        bool foldersOnly;
    };

    // The first and the last change of a folder not yet told.
    struct Changes {
        Clock::time_point first;
        Clock::time_point last;
    };

    void ReadEvents();
    void Gather(int descriptor, uint32_t mask, Clock::time_point now);
    void Note(Key key, Clock::time_point now);
    // Tells the folders whose time has come, and waits for the next one.
    void Report();
    void Schedule();
    void Drop(Key key);

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    Changed changed_;
    std::unordered_map<Key, Watched> keys_;
    std::unordered_map<int, std::vector<Key>> byDescriptor_;
    std::unordered_map<Key, Changes> pending_;
    QBasicTimer timer_;
};

// The file-system folder to watch for the folder an absolute id list names; false for a virtual
// folder, a disc image and a folder inside one, and a list that names nothing.
bool WatchedPathOf(LPCITEMIDLIST absoluteIds, std::string& path);

// Which folder of the file system a watched folder is, whatever its name: a folder renamed by
// another program is the same folder under its new name.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
// False where WatchedPathOf is, or when the folder is not there.
bool FolderIdentityOf(LPCITEMIDLIST absoluteIds, FolderIdentity& identity);

} // namespace shell
