// SPDX-License-Identifier: GPL-3.0-or-later
// A disc image as a source: the same catalogue and the same bytes as the folder it was made
// from, in each image format; the name rules; and each kind of bad image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/Scan.h"
#include "core/SourceTree.h"
#include "disc/DirectoryRecords.h"
#include "disc/DiscImage.h"
#include "fixtures/DiscImages.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using disc::DiscEntry;
using disc::DiscError;
using disc::DiscImage;
using fixtures::MakeIso;
using fixtures::RawMode;
using fixtures::SetRecordExtent;
using fixtures::WriteFileBytes;
using fixtures::WriteRawImage;

struct Failures : ScanObserver, ConvertObserver {
    void candidateFailed(const FileError& error) override { errors.push_back(error.what()); }
    void folderFailed(const FileError& error) override { errors.push_back(error.what()); }
    void rowFailed(const FileError& error) override { errors.push_back(error.what()); }
    std::vector<std::string> errors;
};

struct Result {
    std::vector<CatalogueRow> rows; // sorted: a folder and an image list in their own orders
    int64_t imageBytes = 0;
    std::vector<std::string> written;
    std::vector<std::string> errors;
};

// Scans source and converts into target, through the seam as kvxextract does.
Result Convert(const std::string& source, const std::string& target) {
    ConverterState state;
    state.SourceFolder = source;
    state.TargetFolder = target;
    VectorCatalogue catalogue;
    Failures failures;
    std::unique_ptr<SourceTree> tree = OpenSource(source);
    StartScan(state, catalogue, failures, *tree);
    state.PlannedCount = state.ImageCount;
    ConvertAll(state, catalogue, failures, {}, *tree);
    Result result;
    result.rows = catalogue.rows;
    std::sort(result.rows.begin(), result.rows.end(),
              [](const auto& a, const auto& b) { return a.path + a.fname < b.path + b.fname; });
    result.imageBytes = state.ImageBytes;
    result.written = ListFiles(target);
    result.errors = failures.errors;
    return result;
}

// A game disc in small: packed images in nested folders, one larger than the core's copy
// buffer and not a whole number of sectors, a dot folder the scan passes over, decoys.
void FillDisc(DiscTree& disc) {
    disc.kvx("TITLE.KVX");
    disc.kvx("CG/EV/EV001.KVX", {.width = 33, .height = 17, .bitCount = 24, .seed = 1});
    disc.kvx("CG/EV/EV002.KVX", {.width = 640, .height = 300, .bitCount = 24, .seed = 2});
    disc.kvx("CG/BG/bg01.kvx", {.width = 16, .height = 16, .bitCount = 8, .seed = 3});
    disc.kvx("SYS/WINDOW.KVX.BAK", {.seed = 4});
    disc.kvx(".cache/THUMB.KVX");
    disc.file("SYS/NOTBMP.KVX", "this is no packed image at all");
    disc.file("README.TXT", "hello");
    // A folder whose directory fills several sectors: a raw image's reader must take each
    // sector's user data, not one run of bytes with the sector headers in it.
    for (int i = 0; i < 60; ++i)
        disc.kvx("MANY/PICTURE_WITH_A_LONG_NAME_" + std::to_string(i) + ".KVX", {.seed = 10u + i});
}

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        FillDisc(source);
        MakeIso(source.root(), work.path("GAME.iso"), {"-R", "-J"});
    }
    std::string iso() const { return work.path("GAME.iso"); }
    uint32_t isoSectors() const {
        struct stat st;
        ::stat(iso().c_str(), &st);
        return static_cast<uint32_t>(st.st_size / 2048);
    }

    DiscTree source;
    DiscTree work;
    DiscTree out;
};

TEST_F(Images, EveryFormatGivesTheFoldersCatalogueAndBytes) {
    WriteRawImage(iso(), work.path("MIXED.bin"), RawMode::Mode1, 300);
    work.file("MIXED.cue", fixtures::CueSheetText("MIXED.bin", RawMode::Mode1, isoSectors(), 300));
    WriteRawImage(iso(), work.path("XA.bin"), RawMode::Mode2Form1);
    WriteRawImage(iso(), work.path("XA.img"), RawMode::Mode2Form1, 75);
    work.file("XA.cue", fixtures::CueSheetText("XA.img", RawMode::Mode2Form1, isoSectors(), 75));

    const Result expected = Convert(source.root(), out.path("folder/"));
    ASSERT_EQ(expected.rows.size(), 65u);
    ASSERT_THAT(expected.errors, IsEmpty());
    for (const char* image : {"GAME.iso", "MIXED.cue", "MIXED.bin", "XA.bin", "XA.cue"}) {
        SCOPED_TRACE(image);
        const std::string target = out.path(std::string(image) + "/");
        const Result got = Convert(work.path(image) + "/", target);
        EXPECT_EQ(got.rows, expected.rows);
        EXPECT_EQ(got.imageBytes, expected.imageBytes);
        EXPECT_THAT(got.errors, IsEmpty());
        ASSERT_EQ(got.written, expected.written);
        for (const std::string& file : expected.written)
            EXPECT_EQ(ReadFileBytes(target + file), ReadFileBytes(out.path("folder/") + file))
                << file;
    }
}

TEST_F(Images, AFolderInsideAnImageIsASource) {
    WriteRawImage(iso(), work.path("GAME.bin"), RawMode::Mode1);
    for (const char* image : {"GAME.iso", "GAME.bin"}) {
        SCOPED_TRACE(image);
        const Result got = Convert(work.path(image) + "/CG/", out.path(std::string(image) + "/"));
        ASSERT_EQ(got.rows.size(), 3u);
        EXPECT_EQ(got.rows[0], (CatalogueRow{"bg01", "bg01.kvx", "BG/", "1"}));
        EXPECT_EQ(got.written,
                  (std::vector<std::string>{"BG/bg01.BMP", "EV/EV001.BMP", "EV/EV002.BMP"}));
    }
}

TEST_F(Images, ListingsGiveSizesTimesAndKindsAndCopiesGiveExactRanges) {
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // 2001-09-09 01:46:40
    ASSERT_EQ(::utimensat(AT_FDCWD, source.path("CG/EV/EV001.KVX").c_str(), times, 0), 0);
    MakeIso(source.root(), work.path("TIMES.iso"), {"-R"});
    WriteRawImage(work.path("TIMES.iso"), work.path("TIMES.bin"), RawMode::Mode2Form1);
    const std::vector<uint8_t> bytes = ReadFileBytes(source.path("CG/EV/EV002.KVX"));
    for (const char* name : {"TIMES.iso", "TIMES.bin"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<DiscImage> image = DiscImage::open(work.path(name));
        const std::vector<DiscEntry>& entries = image->list("/CG/EV/");
        ASSERT_EQ(entries.size(), 2u);
        const auto first = std::find_if(entries.begin(), entries.end(),
                                        [](const DiscEntry& e) { return e.name == "EV001.KVX"; });
        ASSERT_NE(first, entries.end());
        EXPECT_FALSE(first->isFolder);
        EXPECT_EQ(first->size, ReadFileBytes(source.path("CG/EV/EV001.KVX")).size());
        EXPECT_EQ(first->modified, 1000000000);
        EXPECT_TRUE(image->lookup("CG")->isFolder);
        EXPECT_FALSE(image->lookup("CG/NONE").has_value());

        // A range that starts inside one sector and ends inside another, through a buffer of
        // one raw sector and a bit: many small chunks.
        const std::optional<DiscEntry> file = image->lookup("CG/EV/EV002.KVX");
        ASSERT_TRUE(file.has_value());
        const std::string copy = out.path(std::string(name) + ".part");
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<uint8_t> buffer(2352 + 1000);
        image->copyTo(*file, 3000, 100000, fd, buffer, copy);
        ::close(fd);
        EXPECT_EQ(ReadFileBytes(copy),
                  std::vector<uint8_t>(bytes.begin() + 3000, bytes.begin() + 103000));
        uint8_t head[16];
        image->read(*file, 0, head, sizeof head);
        EXPECT_EQ(std::vector<uint8_t>(head, head + 16),
                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));
        EXPECT_THROW(image->read(*file, bytes.size() - 4, head, 8), DiscError);
    }
}

// The names of each name set, as the scan's rows show them.
TEST(DiscNames, EachNameSetFollowsItsRule) {
    DiscTree source;
    source.kvx("EV001.KVX");
    source.kvx("Chr_A.Kvx");
    source.file("README.", "plain text");
    const std::string longName(90, 'L');
    source.kvx(longName + ".KVX");
    DiscTree work;
    MakeIso(source.root(), work.path("plain.iso"), {"--norock"});
    MakeIso(source.root(), work.path("joliet.iso"), {"--norock", "-J"});
    MakeIso(source.root(), work.path("rock.iso"), {"-R", "-J"});

    const auto names = [&](const char* image) {
        std::unique_ptr<DiscImage> disc = DiscImage::open(work.path(image));
        std::vector<std::string> list;
        for (const DiscEntry& e : disc->list(""))
            list.push_back(e.name);
        std::sort(list.begin(), list.end());
        return std::make_pair(disc->names(), list);
    };
    // Plain ISO 9660: ";1" and a trailing "." gone, the disc's (upper) case kept.
    const auto plain = names("plain.iso");
    EXPECT_EQ(plain.first, disc::NameSet::Iso9660);
    EXPECT_EQ(plain.second,
              (std::vector<std::string>{"CHR_A.KVX", "EV001.KVX", "LLLLLLLL.KVX", "README"}));
    // Joliet: case kept, the long name cut to Joliet's length (about 64 characters) by the
    // image maker, keeping its extension.
    const auto joliet = names("joliet.iso");
    EXPECT_EQ(joliet.first, disc::NameSet::Joliet);
    ASSERT_EQ(joliet.second.size(), 4u);
    EXPECT_EQ(joliet.second[0], "Chr_A.Kvx");
    EXPECT_EQ(joliet.second[1], "EV001.KVX");
    EXPECT_THAT(joliet.second[2], ::testing::MatchesRegex("L{55,64}\\.KVX"));
    EXPECT_EQ(joliet.second[3], "README.");
    // Rock Ridge wins over Joliet: the full name.
    const auto rock = names("rock.iso");
    EXPECT_EQ(rock.first, disc::NameSet::RockRidge);
    EXPECT_EQ(rock.second,
              (std::vector<std::string>{"Chr_A.Kvx", "EV001.KVX", longName + ".KVX", "README."}));

    // The scan's name rule on an ISO name: EV001.KVX;1 gives EV001, never EV001.K.
    ConverterState state;
    state.SourceFolder = work.path("plain.iso") + "/";
    VectorCatalogue catalogue;
    ScanObserver quiet;
    StartScan(state, catalogue, quiet);
    std::vector<std::string> rows;
    for (const CatalogueRow& row : catalogue.rows)
        rows.push_back(row.name + "|" + row.fname);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"CHR_A|CHR_A.KVX", "EV001|EV001.KVX",
                                              "LLLLLLLL|LLLLLLLL.KVX"}));
}

// Joliet names are UTF-16 on the disc; in UTF-8 a Japanese character takes 3 bytes for its 2
// and an emoji 4 for its 4, so a name cut to its UTF-16 length loses its ".KVX" and the picture
// with it. Each comes out whole: the rows and files of the folder the image was made from.
TEST(DiscNames, JolietNamesComeOutWhole) {
    DiscTree source;
    uint32_t seed = 1;
    for (const std::string& path : fixtures::WideJolietPaths())
        source.kvx(path, {.seed = seed++});
    DiscTree work;
    MakeIso(source.root(), work.path("joliet.iso"), fixtures::JolietOnly());
    WriteRawImage(work.path("joliet.iso"), work.path("joliet.bin"), RawMode::Mode2Form1);
    EXPECT_EQ(DiscImage::open(work.path("joliet.iso"))->names(), disc::NameSet::Joliet);

    DiscTree out;
    const Result expected = Convert(source.root(), out.path("folder/"));
    ASSERT_EQ(expected.rows.size(), fixtures::WideJolietPaths().size());
    for (const char* image : {"joliet.iso", "joliet.bin"}) {
        SCOPED_TRACE(image);
        const std::string target = out.path(std::string(image) + "/");
        const Result got = Convert(work.path(image) + "/", target);
        EXPECT_THAT(got.errors, IsEmpty());
        EXPECT_EQ(got.rows, expected.rows);
        ASSERT_EQ(got.written, expected.written);
        for (const std::string& file : expected.written)
            EXPECT_EQ(ReadFileBytes(target + file), ReadFileBytes(out.path("folder/") + file))
                << file;
    }
}

TEST(DiscNames, Utf16BigEndianBecomesUtf8) {
    const struct {
        std::vector<uint8_t> utf16;
        std::string utf8;
    } cases[] = {
        {{0x00, 0x41, 0x00, 0x2E}, "A."},
        {{0x80, 0xCC, 0x66, 0x6F}, "背景"},
        {{0x00, 0xE9}, "é"},
        {{0xD8, 0x3C, 0xDF, 0xA8, 0x00, 0x41}, "🎨A"},   // a surrogate pair
        {{0xDB, 0xFF, 0xDF, 0xFF}, "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last
        {{0xD8, 0x3C, 0x00, 0x41},
         "\xEF\xBF\xBD"
         "A"},                                             // a high surrogate alone
        {{0xDF, 0xA8}, "\xEF\xBF\xBD"},                    // a low one alone
        {{0xD8, 0x3C}, "\xEF\xBF\xBD"},                    // a high one at the end
        {{0x00, 0x41, 0x00}, "A"},                         // an odd byte at the end
        {{0x00, 0x2F, 0x00, 0x00}, std::string("/\0", 2)}, // kept: the listing refuses them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(disc::Utf8OfUtf16BigEndian(c.utf16), c.utf8);
    }
}

// Replaces every occurrence of from by to (same length) in the file at path.
void Patch(const std::string& path, const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    int replaced = 0;
    for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, from.data(), from.size()) == 0) {
            std::memcpy(bytes.data() + i, to.data(), to.size());
            ++replaced;
        }
    }
    ASSERT_GT(replaced, 0) << from;
    WriteFileBytes(path, bytes);
}

TEST(DiscNames, ShiftJisBytesOfPlainNamesStayBytes) {
    // xorriso writes only ISO 9660 characters into plain names, so the Shift-JIS bytes are put
    // in afterwards: "テスト" (with the ASCII bytes 'e' and 'X' as second bytes) and "キャラ".
    DiscTree source;
    source.kvx("SJDIR1/SJIS01.KVX");
    DiscTree work;
    const std::string image = work.path("sjis.iso");
    MakeIso(source.root(), image, {"--norock"});
    const std::string file = "\x83\x65\x83\x58\x83\x67";
    const std::string folder = "\x83\x4c\x83\x83\x83\x89";
    Patch(image, "SJIS01", file);
    Patch(image, "SJDIR1", folder);

    ConverterState state;
    state.SourceFolder = image + "/";
    VectorCatalogue catalogue;
    ScanObserver quiet;
    StartScan(state, catalogue, quiet);
    ASSERT_EQ(catalogue.rows.size(), 1u);
    EXPECT_EQ(catalogue.rows[0], (CatalogueRow{file, file + ".KVX", folder + "/", "1"}));
    DiscTree out;
    state.TargetFolder = out.root();
    state.PlannedCount = 1;
    ConvertObserver convert;
    ConvertAll(state, catalogue, convert);
    EXPECT_EQ(ListFiles(out.root()), (std::vector<std::string>{folder + "/" + file + ".BMP"}));
}

// Each bad image: a clear error naming the file and saying what is wrong; nothing hangs,
// nothing crashes.
TEST(DiscBadInput, ImagesThatCannotBeOpenedSayWhy) {
    DiscTree source;
    source.kvx("LOOP/A.KVX");
    DiscTree work;
    const std::string good = work.path("good.iso");
    MakeIso(source.root(), good, {"--norock"});
    const std::vector<uint8_t> bytes = ReadFileBytes(good);

    work.file("empty.iso", "");
    std::vector<uint8_t> random(200000);
    std::mt19937 generator(11);
    for (uint8_t& b : random)
        b = static_cast<uint8_t>(generator());
    WriteFileBytes(work.path("random.bin"), random);
    WriteFileBytes(work.path("truncated.iso"),
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17 * 2048));
    work.file("nobin.cue", "FILE \"MISSING.BIN\" BINARY\n  TRACK 01 MODE1/2352\n"
                           "    INDEX 01 00:00:00\n");
    work.file("audio.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    work.file("GAME.mds", "MEDIA DESCRIPTOR");
    work.folder("folder.iso/inner");

    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"empty.iso", "empty file (0 bytes)"},
        {"random.bin", "not a disc image"},
        {"truncated.iso", "beyond the end of the file"},
        {"nobin.cue", "its data file 'MISSING.BIN' is not beside it"},
        {"audio.cue", "without a data track"},
        {"GAME.mds", "a truncated or damaged media descriptor: the header lies past its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            OpenSource(work.path(c.file) + "/");
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), FileError::Kind::Open);
            EXPECT_THAT(error.path(), HasSubstr(c.file));
            EXPECT_THAT(error.reason(), HasSubstr(c.says));
        }
    }
    EXPECT_TRUE(DiscImage::looksLikeImage(good));
    EXPECT_FALSE(DiscImage::looksLikeImage(work.path("random.bin")));
    EXPECT_FALSE(DiscImage::looksLikeImage(work.path("empty.iso")));
    // A folder that happens to be named like an image is a folder.
    EXPECT_NE(OpenSource(work.path("folder.iso/"))->openFolder(""), nullptr);
    // A folder the image does not hold.
    EXPECT_THROW(OpenSource(good + "/NONE/"), FileError);
}

TEST(DiscBadInput, DamagedFoldersAndFilesFailAloneAndLoopsEnd) {
    DiscTree source;
    source.kvx("A.KVX", {.seed = 1});
    source.kvx("LOOP/B.KVX", {.seed = 2});
    source.kvx("AWAY/C.KVX", {.seed = 3});
    source.kvx("GONE/FAR.KVX", {.seed = 4});
    source.kvx("BADREC/LONG.KVX", {.seed = 5});
    DiscTree work;
    const std::string image = work.path("damaged.iso");
    MakeIso(source.root(), image, {"--norock"});
    std::vector<uint8_t> bytes = ReadFileBytes(image);
    const uint32_t root = bytes[16 * 2048 + 156 + 2] | bytes[16 * 2048 + 156 + 3] << 8;
    SetRecordExtent(bytes, "LOOP", root);            // a folder that is the root
    SetRecordExtent(bytes, "AWAY", 0x00FFFFFF);      // a folder past the end
    SetRecordExtent(bytes, "FAR.KVX;1", 0x00FFFFFF); // a file past the end
    // A name longer than its record (the library would copy past its buffer).
    bytes[fixtures::FindRecord(bytes, "LONG.KVX;1") + 32] = 200;
    WriteFileBytes(image, bytes);

    DiscTree out;
    const Result got = Convert(image + "/", out.root());
    // The folder that is the root again is not entered a second time, and says so.
    std::vector<std::string> rows;
    for (const CatalogueRow& row : got.rows)
        rows.push_back(row.path + row.fname);
    EXPECT_EQ(rows, (std::vector<std::string>{"A.KVX"}));
    EXPECT_EQ(got.written, (std::vector<std::string>{"A.BMP"}));
    ASSERT_EQ(got.errors.size(), 4u);
    const std::string all = got.errors[0] + got.errors[1] + got.errors[2] + got.errors[3];
    EXPECT_THAT(all, HasSubstr("AWAY/"));
    EXPECT_THAT(all, HasSubstr("GONE/FAR.KVX"));
    EXPECT_THAT(all, HasSubstr("BADREC/"));
    EXPECT_THAT(all, HasSubstr("is malformed"));
    EXPECT_THAT(all, HasSubstr("LOOP: folder loop: it leads back to the root folder"));
}

TEST(DiscCueSheets, TheTrackFileIsFoundInAnyCaseBesideTheSheet) {
    DiscTree source;
    source.kvx("CG/EV001.KVX");
    DiscTree work;
    MakeIso(source.root(), work.path("g.iso"), {"-R"});
    WriteRawImage(work.path("g.iso"), work.path("Game (Track 1).BIN"), RawMode::Mode1);
    work.file("game.cue", "REM made on Windows\r\nFILE \"C:\\Rips\\GAME (TRACK 1).bin\" BINARY\r\n"
                          "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    std::unique_ptr<DiscImage> image = DiscImage::open(work.path("game.cue"));
    EXPECT_EQ(image->dataFile(), work.path("Game (Track 1).BIN"));
    EXPECT_EQ(image->dataTrack().sectorSize, disc::kRawSector);
    EXPECT_EQ(image->dataTrack().mode, disc::TrackMode::Mode1);
    EXPECT_TRUE(image->lookup("CG/EV001.KVX").has_value());
}

} // namespace
} // namespace kvx
