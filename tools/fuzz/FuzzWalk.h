// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets do with an image that opened: every folder listed and every file read
// as the scan and the extraction would, within a budget of entries; and how they put the input
// into a file to open.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "disc/DiscImage.h"

namespace fuzzing {

// Writes the input to fd as far as the file takes it.
inline void WriteAll(int fd, const uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
}

inline void Walk(kvx::disc::DiscImage& image, const kvx::disc::DiscEntry& folder,
                 std::set<uint32_t>& onWay, int& budget) {
    using kvx::disc::DiscEntry;
    if (!onWay.insert(folder.sector).second || --budget < 0)
        return;
    std::vector<uint8_t> buffer(2448 * 4);
    for (const DiscEntry& entry : image.list(folder)) {
        if (--budget < 0)
            break;
        try {
            if (entry.isFolder) {
                Walk(image, entry, onWay, budget);
            } else {
                uint8_t head[16];
                const std::size_t n = entry.size < sizeof head ? entry.size : sizeof head;
                image.read(entry, 0, head, n, buffer);
                const uint64_t tail = entry.size < 5000 ? entry.size : 5000;
                std::vector<uint8_t> bytes(tail);
                image.read(entry, entry.size - tail, bytes.data(), bytes.size(), buffer);
            }
        } catch (const kvx::disc::DiscError&) {
        }
    }
    onWay.erase(folder.sector);
}

// Opens path as an image and walks it; a DiscError is an expected outcome.
inline void OpenAndWalk(const std::string& path) {
    try {
        std::unique_ptr<kvx::disc::DiscImage> image = kvx::disc::DiscImage::open(path);
        std::set<uint32_t> onWay;
        int budget = 2000;
        Walk(*image, image->root(), onWay, budget);
        (void)image->lookup("A/B/C");
    } catch (const kvx::disc::DiscError&) {
    }
}

} // namespace fuzzing
