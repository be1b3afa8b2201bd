// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ProgramPath.h"
#include "disc/Intl.h"
#include "kvxextract/ExtractTool.h"

int main(int argc, char** argv) {
    // The messages in the window's language, the catalogue found beside the program.
    const std::string program = kvx::ProgramPath(argc > 0 ? argv[0] : nullptr);
    kvx::intl::UseUserLanguage(
        program.empty() ? std::string() : std::filesystem::path(program).parent_path().string());
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kvx::tool::RunKvxExtract(args, stdout, stderr);
}
