// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FolderWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <QSocketNotifier>
#include <QTimerEvent>

#include "shell/ItemDesc.h"

namespace shell {

namespace {

// Entries made, removed, renamed in or out, written and closed, or touched (a new time, new
// permissions); the folder itself removed or moved away.
constexpr uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;
// What counts for a watch of folders only, besides an entry that is a folder.
constexpr uint32_t AboutTheFolder = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

bool WatchedPathOf(LPCITEMIDLIST absoluteIds, std::string& path) {
    path.clear();
    const std::optional<ItemDesc> item = ResolveAbsolute(absoluteIds);
    if (!item)
        return false;
    switch (item->kind) {
    case ItemKind::Desktop:
    case ItemKind::Home:
    case ItemKind::Volume:
        break;
    case ItemKind::Entry:
        if (!(item->flags & EntryFolder))
            return false;
        break;
    case ItemKind::Computer:
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        return false;
    }
    path = item->path;
    return !path.empty();
}

bool FolderIdentityOf(LPCITEMIDLIST absoluteIds, FolderIdentity& identity) {
    std::string path;
    struct stat st;
    if (!WatchedPathOf(absoluteIds, path) || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    identity = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

FolderWatch::FolderWatch(Changed changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {}

FolderWatch::~FolderWatch() {
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool FolderWatch::Watch(Key key, LPCITEMIDLIST absoluteIds, bool foldersOnly) {
    std::string path;
    if (!WatchedPathOf(absoluteIds, path)) {
        Drop(key);
        return false;
    }
    if (fd_ < 0) {
        // Made on the first watch: a control that never shows a folder holds no descriptor.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return false;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                         [this] { ReadEvents(); });
    }
    // The same folder watched again gives the descriptor it has already: a key that watches it
    // keeps its watch, and nothing that happens meanwhile goes unseen.
    const int descriptor = ::inotify_add_watch(fd_, path.c_str(), WatchedEvents);
    if (const auto found = keys_.find(key);
        found != keys_.end() && found->second.descriptor == descriptor && descriptor >= 0) {
        found->second.foldersOnly = foldersOnly;
        return true;
    }
    Drop(key);
    if (descriptor < 0)
        return false;
    keys_.emplace(key, Watched{descriptor, foldersOnly});
    byDescriptor_[descriptor].push_back(key);
    return true;
}

void FolderWatch::Unwatch(Key key) {
    Drop(key);
}

void FolderWatch::Drop(Key key) {
    pending_.erase(key);
    if (pending_.empty())
        timer_.stop();
    const auto found = keys_.find(key);
    if (found == keys_.end())
        return;
    const int descriptor = found->second.descriptor;
    keys_.erase(found);
    const auto watchers = byDescriptor_.find(descriptor);
    if (descriptor < 0 || watchers == byDescriptor_.end())
        return;
    std::erase(watchers->second, key);
    if (watchers->second.empty()) {
        byDescriptor_.erase(watchers);
        ::inotify_rm_watch(fd_, descriptor);
    }
}

void FolderWatch::ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    const Clock::time_point now = Clock::now();
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every folder may have changed.
                for (const auto& [key, watched] : keys_)
                    Note(key, now);
                continue;
            }
            Gather(event->wd, event->mask, now);
        }
    }
    Schedule();
}

void FolderWatch::Note(Key key, Clock::time_point now) {
    const auto [at, added] = pending_.try_emplace(key, Changes{now, now});
    if (!added)
        at->second.last = now;
}

void FolderWatch::Gather(int descriptor, uint32_t mask, Clock::time_point now) {
    const auto watchers = byDescriptor_.find(descriptor);
    if (watchers == byDescriptor_.end())
        return;
    for (const Key key : watchers->second) {
        const Watched& watched = keys_.at(key);
        if (watched.foldersOnly && !(mask & IN_ISDIR) && !(mask & AboutTheFolder))
            continue;
        Note(key, now);
    }
    if (mask & IN_IGNORED) {
        // The folder is gone (or its file system): the kernel has ended the watch. Its keys are
        // told once more and stay until they are watched anew or unwatched.
        for (const Key key : watchers->second)
            keys_.at(key).descriptor = -1;
        byDescriptor_.erase(watchers);
    }
}

void FolderWatch::Schedule() {
    if (pending_.empty()) {
        timer_.stop();
        return;
    }
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [key, changes] : pending_)
        next = std::min({next, changes.last + std::chrono::milliseconds(QuietMs),
                         changes.first + std::chrono::milliseconds(MaxDelayMs)});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    timer_.start(std::max<int>(0, int(wait.count())), this);
}

void FolderWatch::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    Report();
}

void FolderWatch::Report() {
    timer_.stop();
    const Clock::time_point now = Clock::now();
    std::vector<Key> keys;
    for (auto at = pending_.begin(); at != pending_.end();) {
        const Changes& changes = at->second;
        if (now >= changes.last + std::chrono::milliseconds(QuietMs) ||
            now >= changes.first + std::chrono::milliseconds(MaxDelayMs)) {
            keys.push_back(at->first);
            at = pending_.erase(at);
        } else {
            ++at;
        }
    }
    Schedule();
    // The handler may watch and unwatch as it likes: it is told from a copy.
    if (!keys.empty() && changed_)
        changed_(keys);
}

} // namespace shell
