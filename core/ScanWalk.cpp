// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ScanWalk.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kvx::scan {

namespace {

using FolderId = std::pair<uint64_t, uint64_t>;

class Walker {
public:
    explicit Walker(WalkSink& sink) : sink_(sink) {}

    void scan(SourceFolder& folder, const std::string& relativePath);

private:
    bool onCurrentWalk(const FolderId& id) const {
        return std::find(walk_.begin(), walk_.end(), id) != walk_.end();
    }
    void visitFile(SourceFolder& folder, const std::string& relativePath, const SourceEntry& entry);

    WalkSink& sink_;
    std::vector<FolderId> walk_; // the folders from the walk's start down to the current one
};

void Walker::scan(SourceFolder& folder, const std::string& relativePath) {
    const FolderId id = folder.identity();
    // A link (or bind mount, or a directory record of an image) back to a folder that is being
    // scanned would repeat the walk for ever; such a folder contributes nothing, like one that
    // cannot be listed.
    if (onCurrentWalk(id))
        return;

    walk_.push_back(id);
    SourceEntry entry;
    for (;;) {
        try {
            if (!folder.next(entry))
                break;
        } catch (const EntryUnreadable& error) {
            sink_.folderFailed(error); // that entry alone is lost: the listing goes on
            sink_.entryDone();
            continue;
        } catch (const FolderUnlisted& error) {
            sink_.folderFailed(error); // the listing broke off: nothing more from here
            break;
        }
        if (entry.isFolder) {
            if (entry.name[0] != '.') {
                std::unique_ptr<SourceFolder> sub;
                try {
                    sub = folder.openFolder(entry);
                } catch (const FolderUnlisted& error) {
                    sink_.folderFailed(error);
                } catch (const FileError& error) {
                    sink_.candidateFailed(error);
                }
                if (sub)
                    scan(*sub, relativePath + entry.name + '/');
            }
        } else {
            visitFile(folder, relativePath, entry);
        }
        sink_.entryDone();
    }
    walk_.pop_back();
}

void Walker::visitFile(SourceFolder& folder, const std::string& relativePath,
                       const SourceEntry& entry) {
    const std::string& fileName = entry.name;
    sink_.fileVisited(fileName);
    if (!IsCandidate(fileName))
        return;

    uint8_t head[16];
    HeadBytes got;
    try {
        got = folder.readHead(entry, head);
    } catch (const FileError& error) {
        sink_.candidateFailed(error);
        return;
    }
    if (got.count < 14 || head[12] != 0x42 || head[13] != 0x4D || !got.regular)
        return;
    sink_.imageFound(fileName, relativePath, got.size);
}

} // namespace

// The name test works on the bytes: bytes of multi-byte characters are never letters, so no
// name is re-encoded to test it.
bool IsCandidate(const std::string& name) {
    for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
        if (name[i] == '.' && (name[i + 1] | 0x20) == 'k' && (name[i + 2] | 0x20) == 'v' &&
            (name[i + 3] | 0x20) == 'x')
            return true;
    }
    return false;
}

void Walk(SourceTree& source, const std::string& relativePath, WalkSink& sink) {
    std::unique_ptr<SourceFolder> folder;
    try {
        folder = source.openFolder(relativePath);
    } catch (const FolderUnlisted& error) {
        sink.folderFailed(error); // a folder that cannot be listed contributes nothing
    } catch (const FileError& error) {
        sink.candidateFailed(error);
    }
    if (folder)
        Walker(sink).scan(*folder, relativePath);
}

} // namespace kvx::scan
