// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::disc {

// One TRACK of a cue sheet, with the FILE it lies in.
struct CueTrack {
    int number = 0;
    std::string mode;    // as written, upper-cased: "AUDIO", "MODE1/2352", "MODE2/2352", ...
    std::string file;    // the FILE name as written (quotes removed)
    uint64_t index1 = 0; // INDEX 01 in frames (1/75 s) from the start of its file
    bool firstInFile = false;
    bool isData() const { return mode != "AUDIO"; }
};

// Whether bytes look like the start of a cue sheet: text with a FILE or TRACK command.
bool LooksLikeCueSheet(std::string_view bytes);

// The tracks of a cue sheet, in order. Commands other than FILE, TRACK and INDEX are passed over.
std::vector<CueTrack> ParseCueSheet(std::string_view text);

// The file a cue sheet's FILE names, looked for beside the sheet: as written (with "\" read as
// "/"), else its last component in any case of ASCII letters. Nothing when there is none.
std::optional<std::string> ResolveCueFile(const std::string& sheetPath, const std::string& file);

} // namespace kvx::disc
