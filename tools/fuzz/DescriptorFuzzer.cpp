// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over one descriptor reader (built once a format, KVX_FUZZ_EXTENSION naming
// it): the input is written as a descriptor of that format in a folder that holds the data files
// the seed descriptors name (KVX_FUZZ_DATA, made by run-fuzz.sh), then opened through the table
// of formats and walked. A failure must be a DiscError; nothing may crash, hang or read out of
// bounds, whatever the descriptor claims of the files beside it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzWalk.h"

namespace {

std::string& DescriptorPath() {
    static std::string path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* data = std::getenv("KVX_FUZZ_DATA");
    DescriptorPath() = std::string(data && *data ? data : ".") + "/FUZZ" KVX_FUZZ_EXTENSION;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = DescriptorPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    fuzzing::WriteAll(fd, data, size);
    ::close(fd);
    fuzzing::OpenAndWalk(path);
    return 0;
}
