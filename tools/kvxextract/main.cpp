// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvxextract/ExtractTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int code = kvx::tool::RunKvxExtract(args, stdout, stderr);
    // The run has flushed standard output and said whether that failed; closing it can still
    // report an error the file system kept back until then.
    if (!std::ferror(stdout) && std::fclose(stdout) != 0) {
        std::fprintf(stderr, "kvxextract: write error on standard output: %s\n",
                     std::strerror(errno));
        if (code < 128)
            code = kvx::tool::kExitUsage;
    }
    return code;
}
