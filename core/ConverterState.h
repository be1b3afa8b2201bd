// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace kvx {

// The record of one run of the tool. Strings are host-encoded (UTF-8) bytes, folders end with the
// separator of their own form except the start-up defaults, which end with one only for a root.
// Counts are 32-bit; byte totals are 64-bit so that a tree over 2 GiB is counted right.
struct ConverterState {
    std::string SourceFolder;
    std::string TargetFolder;
    std::string PickedFolder;
    int32_t WizardStep = 1;
    int32_t ImageCount = 0;
    int64_t ImageBytes = 0;
    int32_t SoundCount = 0; // nothing ever recognises a sound file, so this stays 0
    int64_t SoundBytes = 0;
    int32_t PlannedCount = 0;
    int32_t ConvertedCount = 0; // set to 0 only at program start
    int32_t ConvertMask = 1;    // bit 0: images, bit 1: sound
};

// The one process-wide record the window works on. The scan and the extraction take the record
// they work on as an argument, so tests and the command-line tool can use records of their own.
ConverterState& converterState();

} // namespace kvx
