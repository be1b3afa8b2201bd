// SPDX-License-Identifier: GPL-3.0-or-later
// Cue sheets (.cue + one .bin, or one file a track): the tracks from the sheet, each FILE found
// beside the sheet.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "disc/CueSheet.h"
#include "disc/ImageFormat.h"
#include "disc/Intl.h"
#include "disc/TextParts.h"

namespace kvx::disc {

namespace {

constexpr std::size_t kLargestSheet = 1 << 20;
// The lead-out and lead-in between the first session and the second, and between later ones.
constexpr int64_t kFirstSessionGap = 11400;
constexpr int64_t kLaterSessionGap = 6900;

bool LooksLikeSheet(const ImageProbe& probe) {
    return probe.size() <= kLargestSheet && LooksLikeCueSheet(probe.head());
}

DiscLayout ReadSheet(const ImageProbe& probe) {
    const std::string& sheet = probe.path();
    std::vector<CueTrack> tracks;
    try {
        tracks = ParseCueSheet(probe.wholeFile(kLargestSheet));
    } catch (const CueSyntaxError& error) {
        throw DiscError(sheet, intl::Format(_("a damaged cue sheet: %s"), error.what()));
    }
    if (tracks.empty())
        throw DiscError(sheet, _("a cue sheet without a TRACK line"));
    if (std::none_of(tracks.begin(), tracks.end(), [](const CueTrack& t) { return t.isData(); }))
        throw DiscError(sheet, _("a cue sheet without a data track (an audio CD), so there are "
                                 "no files to read"));

    // Each FILE once: where it is and how big. A file holding audio alone may be missing (people
    // keep the data track of a game disc and drop its music); one holding data may not.
    struct File {
        std::string path;
        uint64_t size = 0;
        bool found = false;
        bool missing = false; // audio alone, and not there
    };
    std::map<std::size_t, File> files;
    for (const CueTrack& track : tracks) {
        File& file = files[track.fileNumber];
        if (file.found || file.missing)
            continue;
        const bool data = std::any_of(tracks.begin(), tracks.end(), [&](const CueTrack& t) {
            return t.fileNumber == track.fileNumber && t.isData();
        });
        try {
            file.path = FindDataFile(sheet, track.file);
        } catch (const DiscError&) {
            if (data)
                throw;
            file.missing = true;
            continue;
        }
        struct stat st;
        if (::stat(file.path.c_str(), &st) != 0)
            throw DiscError(sheet,
                            intl::Format(_("its data file %s cannot be read: %s"),
                                         Quoted(file.path).c_str(), std::strerror(errno)),
                            errno);
        file.size = static_cast<uint64_t>(st.st_size);
        file.found = true;
    }

    DiscLayout layout;
    int64_t fileBase = 0; // the disc address of the current file's first sector
    int64_t pregaps = 0;  // sectors of silence before here that no file holds
    uint64_t offset = 0;  // byte offset of the previous track's index 1 in its file
    int session = 1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& track = tracks[i];
        const bool firstInFile = i == 0 || tracks[i - 1].fileNumber != track.fileNumber;
        if (firstInFile && i > 0) {
            // The previous file's sectors end where this file starts.
            const CueTrack& last = tracks[i - 1];
            const uint64_t size = files[last.fileNumber].size;
            const uint64_t tail = size > offset ? size - offset : 0;
            fileBase +=
                static_cast<int64_t>(last.index1 + (tail + last.sectorSize - 1) / last.sectorSize);
        }
        if (track.session != session) {
            pregaps += session == 1 ? kFirstSessionGap : kLaterSessionGap;
            session = track.session;
        }
        pregaps += static_cast<int64_t>(track.pregap);
        if (firstInFile) {
            offset = track.index1 * track.sectorSize;
        } else {
            if (track.index1 < tracks[i - 1].index1)
                throw DiscError(sheet, intl::Format(_("track %d starts before the track ahead of "
                                                      "it in its file"),
                                                    track.number));
            const uint64_t gap = track.index1 - tracks[i - 1].index1;
            offset += gap * tracks[i - 1].sectorSize;
            if (!layout.tracks.empty() && layout.tracks.back().number == tracks[i - 1].number)
                layout.tracks.back().sectors = gap;
        }
        const File& file = files[track.fileNumber];
        if (!file.found)
            continue; // a missing file of audio
        if (offset > file.size)
            throw DiscError(
                sheet, intl::Format(_("track %d starts at byte %s, past the end of %s (%s "
                                      "bytes)"),
                                    track.number, std::to_string(offset).c_str(),
                                    Quoted(file.path).c_str(), std::to_string(file.size).c_str()));
        Track out;
        out.number = track.number;
        out.session = track.session;
        out.mode = track.trackMode;
        out.sectorSize = track.sectorSize;
        out.file = file.path;
        out.fileOffset = offset;
        out.startLba = fileBase + pregaps + static_cast<int64_t>(track.index1);
        layout.tracks.push_back(out);
    }
    return layout;
}

constexpr std::array<std::string_view, 1> kExtensions = {".cue"};

} // namespace

const ImageFormat kCueFormat = {N_("cue sheet"), kExtensions, LooksLikeSheet, ReadSheet};

} // namespace kvx::disc
