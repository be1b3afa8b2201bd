// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cue sheets: the text that lists a disc's tracks and the files holding them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "disc/DiscLayout.h"

namespace kvx::disc {

// One TRACK of a cue sheet, with the FILE it lies in.
struct CueTrack {
    int number = 0;
    std::string mode; // as written, upper-cased: "AUDIO", "MODE1/2352", "MODE2/2336", ...
    TrackMode trackMode = TrackMode::Audio;
    uint32_t sectorSize = kRawSector;
    std::string file;           // the FILE name as written (quotes removed)
    std::size_t fileNumber = 0; // which FILE of the sheet, from 0
    uint64_t index1 = 0;        // INDEX 01 in frames (1/75 s) from the start of its file
    uint64_t pregap = 0;        // PREGAP frames: silence the file does not hold
    int session = 1;            // from "REM SESSION nn"
    bool isData() const { return trackMode != TrackMode::Audio; }
};

// A sheet that cannot be read as one: the line and what is wrong there.
class CueSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether bytes look like the start of a cue sheet: text with a FILE or TRACK command.
bool LooksLikeCueSheet(std::string_view bytes);

// The tracks of a cue sheet, in order. CATALOG, CDTEXTFILE, PERFORMER, SONGWRITER, TITLE, ISRC,
// FLAGS, POSTGAP, REM and other lines are passed over (REM SESSION sets the session). Throws
// CueSyntaxError for a track mode it does not know, an impossible INDEX time, a TRACK before any
// FILE or an INDEX before any TRACK.
std::vector<CueTrack> ParseCueSheet(std::string_view text);

} // namespace kvx::disc
