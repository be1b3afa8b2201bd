// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    int code = kvx::tool::RunKvxExtract(args, stdout, stderr);
    // The run has flushed standard output and said whether that failed; closing it can still
    // report an error the file system kept back until then.
    if (!std::ferror(stdout) && std::fclose(stdout) != 0) {
        std::fprintf(
            stderr, "kvxextract: %s\n",
            kvx::intl::Format(_("write error on standard output: %s"), std::strerror(errno))
                .c_str());
        if (code < 128)
            code = kvx::tool::kExitUsage;
    }
    return code;
}
