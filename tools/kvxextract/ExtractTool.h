// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvx::tool {

// Exit codes of kvxextract.
constexpr int kExitOk = 0;
constexpr int kExitFailures = 1; // some packed image could not be converted
constexpr int kExitUsage = 2;    // bad arguments, or a source or target folder that cannot be used

// Runs kvxextract with args (the command line without the program name), writing the catalogue
// and summary to out, progress and messages to err. The progress line appears only when err is
// a terminal. Returns the exit code.
int RunKvxExtract(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace kvx::tool
