// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "kvxextract/ExtractTool.h"

// Hands the arguments after the program name to RunKvxExtract, whose result becomes the exit
// status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kvx::tool::RunKvxExtract(args, stdout, stderr);
}
