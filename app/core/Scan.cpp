// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/SourceTree.h"
#include "core/TextRules.h"

namespace kvx {

namespace {

// The name test works on the bytes: an upper-cased copy (ASCII letters only) contains ".KVX".
// Bytes of multi-byte characters are never letters, so no name is re-encoded to test it.
bool IsCandidate(std::string_view name) {
    for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
        if (name[i] == '.' && (name[i + 1] | 0x20) == 'k' && (name[i + 2] | 0x20) == 'v' &&
            (name[i + 3] | 0x20) == 'x')
            return true;
    }
    return false;
}

// Length of the UTF-8 sequence starting at name[i], or 0 when it is not well formed.
std::size_t Utf8SequenceLength(std::string_view name, std::size_t i) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    // Bytes 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms,
    // and nothing above 0xF4 begins a valid sequence, so all of these fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // Checked before the loop below, which would otherwise read past the end of a name cut off
    // inside a character.
    if (i + length > name.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The file name less its last four characters. A name that is valid UTF-8 loses four
// characters, so a name like "A.KVX.バック" is not cut inside a character; any other name
// (an old disc's Shift-JIS, say) loses four bytes. For the usual ".KVX" ending both are the
// same.
std::string NameLessExtension(std::string_view name) {
    // Byte offset at which each character begins, so that the cut can be made by counting
    // characters.
    std::vector<std::size_t> starts;
    starts.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, i);
        // One malformed byte anywhere switches the whole name to counting bytes; names shorter
        // than four bytes then give an empty result.
        if (length == 0) {
            const std::size_t keep = name.size() >= 4 ? name.size() - 4 : 0;
            return std::string(name.substr(0, keep));
        }
        starts.push_back(i);
        i += length;
    }
    if (starts.size() <= 4)
        return {};
    // "A.KVX.バック" has nine characters in 15 bytes; starts[5] is 5, which leaves "A.KVX". Dropping
    // four bytes would cut at 11, inside the second katakana.
    return std::string(name.substr(0, starts[starts.size() - 4]));
}

using FolderId = std::pair<uint64_t, uint64_t>;

class Walker {
public:
    Walker(ConverterState& state, Catalogue& catalogue, ScanObserver& observer)
        : state_(state), catalogue_(catalogue), observer_(observer) {}

    void scan(SourceFolder& folder, const std::string& relativePath);

private:
    bool onCurrentWalk(const FolderId& id) const {
        return std::find(walk_.begin(), walk_.end(), id) != walk_.end();
    }
    void visitFile(SourceFolder& folder, const std::string& relativePath, const SourceEntry& entry);

    ConverterState& state_;
    Catalogue& catalogue_;
    ScanObserver& observer_;
    std::vector<FolderId> walk_; // the folders from the scan's start down to the current one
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
        } catch (const FolderUnlisted& error) {
            observer_.folderFailed(error); // the listing broke off: nothing more from here
            break;
        }
        if (entry.isFolder) {
            if (entry.name[0] != '.') {
                std::unique_ptr<SourceFolder> sub;
                try {
                    sub = folder.openFolder(entry);
                } catch (const FolderUnlisted& error) {
                    observer_.folderFailed(error);
                } catch (const FileError& error) {
                    observer_.candidateFailed(error);
                }
                if (sub)
                    scan(*sub, relativePath + entry.name + '/');
            }
        } else {
            visitFile(folder, relativePath, entry);
        }
        observer_.entryDone(state_);
    }
    walk_.pop_back();
}

void Walker::visitFile(SourceFolder& folder, const std::string& relativePath,
                       const SourceEntry& entry) {
    const std::string& fileName = entry.name;
    observer_.fileVisited(fileName);
    if (!IsCandidate(fileName))
        return;

    uint8_t head[16];
    HeadBytes got;
    try {
        got = folder.readHead(entry, head);
    } catch (const FileError& error) {
        observer_.candidateFailed(error);
        return;
    }
    if (got.count < 14 || head[12] != 0x42 || head[13] != 0x4D || !got.regular)
        return;

    catalogue_.append(CatalogueRow{NameLessExtension(fileName), fileName, relativePath, "1"});
    state_.ImageBytes += static_cast<int64_t>(got.size);
    state_.ImageCount += 1;
    observer_.imageFound(fileName);
}

} // namespace

std::string ScanStatusText(const ConverterState& state) {
    char text[160];
    // The casts match %d, the temporary size texts live until the call returns, and snprintf cuts
    // anything beyond the buffer.
    std::snprintf(text, sizeof text, "BMPﾌｧｲﾙ:%d個(%s) WAVﾌｧｲﾙ:%d個(%s)",
                  static_cast<int>(state.ImageCount), SizeText(state.ImageBytes).c_str(),
                  static_cast<int>(state.SoundCount), SizeText(state.SoundBytes).c_str());
    return text;
}

void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer) {
    const std::unique_ptr<SourceTree> source = OpenSource(state.SourceFolder);
    StartScan(state, catalogue, observer, *source);
}

void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
               SourceTree& source) {
    state.ImageCount = 0;
    state.SoundCount = 0;
    state.PlannedCount = 0;
    state.ImageBytes = 0;
    state.SoundBytes = 0;
    catalogue.clear();
    ScanFolder(state, catalogue, observer, source, std::string());
}

void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                const std::string& relativePath) {
    const std::unique_ptr<SourceTree> source = OpenSource(state.SourceFolder);
    ScanFolder(state, catalogue, observer, *source, relativePath);
}

void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                SourceTree& source, const std::string& relativePath) {
    std::unique_ptr<SourceFolder> folder;
    try {
        folder = source.openFolder(relativePath);
    } catch (const FolderUnlisted& error) {
        observer.folderFailed(error); // a folder that cannot be listed contributes nothing
    } catch (const FileError& error) {
        observer.candidateFailed(error);
    }
    if (!folder)
        return;
    Walker(state, catalogue, observer).scan(*folder, relativePath);
}

} // namespace kvx
