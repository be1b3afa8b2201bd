// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a disc image (or a cue sheet) are opened, every folder is
// listed and every file read as the scan and the extraction would. A failure must be a
// DiscError; nothing may crash, hang or read out of bounds.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzWalk.h"
#include "disc/CueSheet.h"
#include "disc/DiscImage.h"

namespace {

// The input as raw 2352-byte sectors of the given mode (1 or 2): the fuzzer mutates the ISO 9660
// content, and the raw reader sees it as a raw image would hold it.
std::vector<uint8_t> AsRawSectors(const uint8_t* data, std::size_t size, uint8_t mode) {
    std::vector<uint8_t> raw;
    raw.reserve((size / 2048 + 1) * 2352);
    for (std::size_t at = 0; at < size; at += 2048) {
        uint8_t sector[2352] = {};
        std::memset(sector + 1, 0xFF, 10);
        sector[15] = mode;
        const std::size_t data_at = mode == 1 ? 16 : 24;
        if (mode == 2)
            sector[18] = sector[22] = 0x08;
        std::memcpy(sector + data_at, data + at, std::min<std::size_t>(2048, size - at));
        raw.insert(raw.end(), sector, sector + sizeof sector);
    }
    return raw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (kvx::disc::LooksLikeCueSheet(text)) {
        try {
            (void)kvx::disc::ParseCueSheet(text);
        } catch (const kvx::disc::CueSyntaxError&) {
        }
    }
    // The first byte lies in an image's unused system area: 1 or 2 there asks for the input as a
    // raw MODE1 or MODE2 image.
    std::vector<uint8_t> raw;
    if (size > 0 && (data[0] == 1 || data[0] == 2)) {
        raw = AsRawSectors(data, size, data[0]);
        data = raw.data();
        size = raw.size();
    }

    const int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    fuzzing::WriteAll(fd, data, size);
    fuzzing::OpenAndWalk("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    return 0;
}
