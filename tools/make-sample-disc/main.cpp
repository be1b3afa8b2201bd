// SPDX-License-Identifier: GPL-3.0-or-later
// make-sample-disc FOLDER: writes a small tree that looks like a game disc, for trying the tool.

#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/SampleDisc.h"

// Turns its one argument into a root path, has WriteSampleDisc build the tree there and prints the
// totals it returns. A wrong number of arguments prints the usage text to stderr and gives status
// 2; a std::exception while writing gives its message and status 1.
int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help" || argv[1][0] == '\0') {
        std::fputs("Usage: make-sample-disc FOLDER\n"
                   "Writes a sample game disc below FOLDER (created when missing): packed\n"
                   "images of every bitmap kind in nested folders, and decoys the search must\n"
                   "pass over. Files of the same names are replaced; nothing else is touched.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    std::string root = argv[1];
    // back() needs a non-empty string, which the check for an empty argument above ensures.
    if (root.back() != '/')
        root += '/';
    try {
        const kvx::fixtures::SampleDiscContents contents = kvx::fixtures::WriteSampleDisc(root);
        std::printf("sample disc in %s: %zu packed images (%lld bytes), %d decoys\n", root.c_str(),
                    contents.images.size(), static_cast<long long>(contents.imageBytes),
                    static_cast<int>(contents.decoys));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-disc: %s\n", error.what());
        return 1;
    }
    return 0;
}
