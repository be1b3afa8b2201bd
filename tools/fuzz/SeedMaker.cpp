// SPDX-License-Identifier: GPL-3.0-or-later
// disc-fuzz-seeds ISO DATA CORPUS: writes a descriptor of each format made from ISO (by the
// test fixtures' writers) as the seed of its fuzz target (CORPUS/<format>/), and the data files
// those descriptors name into DATA, where the targets write their inputs.

#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/DiscFormats.h"
#include "fixtures/Files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: disc-fuzz-seeds ISO DATA CORPUS\n");
        return 2;
    }
    namespace fx = kvx::fixtures;
    namespace fs = std::filesystem;
    const std::string iso = argv[1], data = argv[2], corpus = argv[3];
    const fx::Disc disc = {fx::DataTrack(iso), fx::AudioTrack(75, 0)};
    fx::Disc mixed = disc;
    mixed[1].lba = static_cast<int64_t>(fs::file_size(iso) / 2048) + 150;
    for (const char* format : {"mds", "ccd", "nrg", "toc", "cue"})
        fs::create_directories(corpus + "/" + format);
    try {
        fx::WriteMds(mixed, data + "/FUZZ.mds", {2448, false});
        fs::copy_file(data + "/FUZZ.mds", corpus + "/mds/seed.mds",
                      fs::copy_options::overwrite_existing);
        fx::WriteCcd(mixed, data + "/FUZZ.ccd");
        fs::copy_file(data + "/FUZZ.ccd", corpus + "/ccd/seed.ccd",
                      fs::copy_options::overwrite_existing);
        fx::WriteToc(mixed, data + "/FUZZ.toc", "GAME.bin", {2352, true});
        fs::copy_file(data + "/FUZZ.toc", corpus + "/toc/seed.toc",
                      fs::copy_options::overwrite_existing);
        fx::WriteCuePerTrack(mixed, data + "/FUZZ.cue", "GAME", {2352, false});
        fs::copy_file(data + "/FUZZ.cue", corpus + "/cue/seed.cue",
                      fs::copy_options::overwrite_existing);
        fx::WriteNrg(mixed, corpus + "/nrg/dao2.nrg", 2, true, {2048, false});
        fx::WriteNrg({fx::DataTrack(iso)}, corpus + "/nrg/tao1.nrg", 1, false, {2352, false});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "disc-fuzz-seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
