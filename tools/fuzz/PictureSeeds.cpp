// SPDX-License-Identifier: GPL-3.0-or-later
// picture-fuzz-seeds CORPUS: writes the fixtures' pictures of every kind, good and damaged, as
// the seeds of the picture fuzz target.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/Bmp.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture-fuzz-seeds CORPUS\n");
        return 2;
    }
    namespace fx = kvx::fixtures;
    const std::string corpus = argv[1];
    int n = 0;
    const auto put = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(corpus + "/seed" + std::to_string(n++) + ".bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    for (const fx::BmpShape& shape : fx::EveryKind()) {
        const std::vector<uint8_t> good = fx::MakeBmp(shape);
        put(good);
        // Damaged: cut short, and with a palette too large or a pixel offset past the end.
        put(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3)));
        std::vector<uint8_t> offset = good;
        fx::PutLe32(offset, 10, static_cast<uint32_t>(good.size() + 1));
        put(offset);
        if (shape.infoSize >= 40) {
            std::vector<uint8_t> colours = good;
            fx::PutLe32(colours, 46, 300);
            put(colours);
        }
    }
    return 0;
}
