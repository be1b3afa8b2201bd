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

// A file recorded in several extents is one entry of its whole size, read from each extent:
// here split in three, the middle one moved away from the others, in a 2048-byte-sector and a raw
// image, beside a file of one extent.
TEST(DiscFiles, AFileInSeveralExtentsIsOneEntryReadAcrossThem) {
    DiscTree source;
    source.kvx("CG/BIG.KVX", {.width = 100, .height = 30, .bitCount = 24, .seed = 1});
    source.kvx("CG/SMALL.KVX", {.seed = 2});
    const std::vector<uint8_t> big = ReadFileBytes(source.path("CG/BIG.KVX"));
    ASSERT_GT(big.size(), 3 * 2048u);
    DiscTree work;
    const std::string iso = work.path("level3.iso");
    MakeIso(source.root(), iso, {"-R", "-iso-level", "3"});
    std::vector<uint8_t> bytes = ReadFileBytes(iso);
    fixtures::SplitIntoExtents(bytes, "BIG.KVX;1", {4096, 2048, big.size() - 6144});
    WriteFileBytes(iso, bytes);
    WriteRawImage(iso, work.path("level3.bin"), RawMode::Mode1);

    DiscTree out;
    const Result expected = Convert(source.root(), out.path("folder/"));
    for (const char* image : {"level3.iso", "level3.bin"}) {
        SCOPED_TRACE(image);
        const std::string target = out.path(std::string(image) + "/");
        const Result got = Convert(work.path(image) + "/", target);
        EXPECT_THAT(got.errors, IsEmpty());
        EXPECT_EQ(got.rows, expected.rows);
        EXPECT_EQ(got.imageBytes, expected.imageBytes);
        ASSERT_EQ(got.written, expected.written);
        for (const std::string& file : expected.written)
            EXPECT_EQ(ReadFileBytes(target + file), ReadFileBytes(out.path("folder/") + file))
                << file;

        std::unique_ptr<DiscImage> disc = DiscImage::open(work.path(image));
        const std::vector<DiscEntry>& entries = disc->list("CG");
        ASSERT_EQ(entries.size(), 2u);
        const std::optional<DiscEntry> file = disc->lookup("CG/BIG.KVX");
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->size, big.size());
        EXPECT_EQ(file->extents.size(), 3u);
        EXPECT_FALSE(disc->contiguousOffset(*file).has_value());
        // A range over all three extents, copied through a buffer of a little more than one raw
        // sector and through one of many, and read.
        for (const std::size_t bufferSize : {2352u + 100u, 2352u * 16u}) {
            const std::string copy = out.path(std::string(image) + ".part");
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::vector<uint8_t> buffer(bufferSize);
            disc->copyTo(*file, 100, big.size() - 200, fd, buffer, copy);
            ::close(fd);
            EXPECT_EQ(ReadFileBytes(copy), std::vector<uint8_t>(big.begin() + 100, big.end() - 100))
                << bufferSize;
        }
        std::vector<uint8_t> across(4000);
        disc->read(*file, 3000, across.data(), across.size());
        EXPECT_EQ(across, std::vector<uint8_t>(big.begin() + 3000, big.begin() + 7000));
    }
}

// A file over 4 GiB as xorriso records it at level 3 (two extents, the first 4 GiB less a sector):
// one entry of its whole size, whose bytes past 4 GiB are read from the second extent. The
// source file is sparse, so only the image's head is made and the one mark past 4 GiB written.
TEST(DiscFiles, AFileOverFourGigabytesIsOneEntryOfItsWholeSize) {
    constexpr uint64_t kSize = 4'300'000'000;
    constexpr uint64_t kMark = 4'294'967'300; // past the first extent's end (4294965248)
    DiscTree source;
    source.kvx("A.KVX");
    {
        const int fd =
            ::open(source.path("HUGE.DAT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
        ASSERT_EQ(::pwrite(fd, "MARK", 4, static_cast<off_t>(kMark)), 4);
        ::close(fd);
    }
    DiscTree work;
    const std::string image = work.path("huge.iso");
    fixtures::MakeIsoHead(source.root(), image, {"-R", "-iso-level", "3"}, 1 << 20);
    std::unique_ptr<DiscImage> disc = DiscImage::open(image);
    const std::vector<DiscEntry>& entries = disc->list("");
    ASSERT_EQ(entries.size(), 2u);
    const std::optional<DiscEntry> huge = disc->lookup("HUGE.DAT");
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->size, kSize);
    ASSERT_EQ(huge->extents.size(), 2u);
    EXPECT_EQ(huge->extents[0].size, 4294965248u);
    // xorriso lays the extents one after the other: one byte range of the image file.
    EXPECT_EQ(disc->contiguousOffset(*huge), uint64_t{huge->sector} * 2048);
    // The mark as xorriso would have written it, where the file's bytes run on in the image.
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(
            ::pwrite(fd, "MARK", 4, static_cast<off_t>(uint64_t{huge->sector} * 2048 + kMark)), 4);
        ::close(fd);
    }
    char mark[8] = {};
    disc->read(*huge, kMark - 2, reinterpret_cast<uint8_t*>(mark), 8);
    EXPECT_EQ(std::string(mark, 8), std::string("\0\0MARK\0\0", 8));
    EXPECT_THROW(disc->read(*huge, kSize - 2, reinterpret_cast<uint8_t*>(mark), 4), DiscError);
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

// A Rock Ridge name longer than its record has room for goes on in a continuation area (CE) of
// another sector: the name is read whole from both.
TEST(DiscNames, ARockRidgeNameContinuedElsewhereIsReadWhole) {
    std::string longName;
    for (int i = 0; i < 80; ++i)
        longName += "長";
    longName += "🎨.KVX";
    DiscTree source;
    source.kvx("CG/" + longName);
    DiscTree work;
    MakeIso(source.root(), work.path("rock.iso"), {"-R"});
    const std::vector<uint8_t> bytes = ReadFileBytes(work.path("rock.iso"));
    ASSERT_EQ(std::search(bytes.begin(), bytes.end(), longName.begin(), longName.end()),
              bytes.end()); // not in one piece anywhere
    std::unique_ptr<DiscImage> disc = DiscImage::open(work.path("rock.iso"));
    ASSERT_EQ(disc->list("CG").size(), 1u);
    EXPECT_EQ(disc->list("CG")[0].name, longName);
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

// Rock Ridge images of a tree deeper than 8 levels: made without relocation, with it (the deep
// folders moved to rr_moved, a child link where each belongs), and with a relocation folder left
// in sight. Each gives the folder's rows at their real paths and its files, and no rr_moved.
TEST(DiscNames, RelocatedDeepFoldersAreReadWhereTheyBelong) {
    DiscTree source;
    source.kvx("A/TOP.KVX", {.seed = 1});
    source.kvx("A/B/C/D/E/F/G/H/MID.KVX", {.seed = 2});
    source.kvx("A/B/C/D/E/F/G/H/I/J/K/DEEP.KVX", {.seed = 3});
    source.kvx("A/B/C/D/E/F/G/H2/SIDE.KVX", {.seed = 4});
    DiscTree work;
    const std::vector<std::string> relocate = {"-R", "-J", "-rr_reloc_dir", "rr_moved"};
    MakeIso(source.root(), work.path("deep.iso"), {"-R"});
    MakeIso(source.root(), work.path("moved.iso"), relocate);
    MakeIso(source.root(), work.path("shown.iso"), relocate);
    {
        std::vector<uint8_t> bytes = ReadFileBytes(work.path("shown.iso"));
        fixtures::ClearRelocatedMark(bytes, "rr_moved");
        WriteFileBytes(work.path("shown.iso"), bytes);
    }
    WriteRawImage(work.path("moved.iso"), work.path("moved.bin"), RawMode::Mode1);
    // The image maker relocated only where asked to.
    EXPECT_THROW(fixtures::FindRecord(ReadFileBytes(work.path("deep.iso")), "RR_MOVED"),
                 std::runtime_error);
    ASSERT_NO_THROW(fixtures::FindRecord(ReadFileBytes(work.path("moved.iso")), "RR_MOVED"));

    DiscTree out;
    const Result expected = Convert(source.root(), out.path("folder/"));
    ASSERT_EQ(expected.rows.size(), 4u);
    for (const char* image : {"deep.iso", "moved.iso", "shown.iso", "moved.bin"}) {
        SCOPED_TRACE(image);
        const std::string target = out.path(std::string(image) + "/");
        const Result got = Convert(work.path(image) + "/", target);
        EXPECT_THAT(got.errors, IsEmpty());
        EXPECT_EQ(got.rows, expected.rows);
        ASSERT_EQ(got.written, expected.written);
        for (const std::string& file : expected.written)
            EXPECT_EQ(ReadFileBytes(target + file), ReadFileBytes(out.path("folder/") + file))
                << file;

        std::unique_ptr<DiscImage> disc = DiscImage::open(work.path(image));
        std::vector<std::string> root;
        for (const DiscEntry& e : disc->list(""))
            root.push_back(e.name);
        EXPECT_EQ(root, (std::vector<std::string>{"A"}));
        const std::optional<DiscEntry> h = disc->lookup("A/B/C/D/E/F/G/H");
        ASSERT_TRUE(h.has_value());
        EXPECT_TRUE(h->isFolder);
        EXPECT_EQ(h->size, 2048u);
        EXPECT_TRUE(disc->damaged(*h).empty());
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

// Each entry a damaged image holds but cannot give (a name no path can hold, a folder that
// leads back up, a root recorded empty) is reported with its path and why, through the channel
// of folders that cannot be read; everything else is converted.
TEST(DiscBadInput, EntriesThatCannotBeGivenAreReportedAndTheRestConverted) {
    using Bytes = std::vector<uint8_t>;
    const struct {
        const char* image;
        std::vector<std::string> options;
        std::vector<std::string> files;
        void (*damage)(Bytes&);
        std::vector<std::string> converted;
        std::vector<std::pair<std::string, std::string>> reported; // path inside, reason: sorted
    } cases[] = {
        {"rock.iso",
         {"-R"},
         {"GOOD.KVX", "SLASH/AXB.KVX", "SLASH/NXL.KVX", "DOTS/XX/IN.KVX", "DOTS/YY/IN.KVX",
          "DOTS/KEPT.KVX", "SPLIT.KVX"},
         [](Bytes& b) {
             fixtures::SetRockRidgeName(b, "AXB.KVX", "A/B.KVX");
             fixtures::SetRockRidgeName(b, "NXL.KVX", std::string("N\0L.KVX", 7));
             fixtures::SetRockRidgeName(b, "XX", "..");
             fixtures::SetRockRidgeName(b, "YY", "YY", 2);           // flagged as "."
             b[fixtures::FindRecord(b, "SPLIT.KVX;1") + 25] |= 0x80; // more extents, none follow
         },
         {"DOTS/KEPT.KVX", "GOOD.KVX"},
         {{"DOTS/..", "unsafe name: a Rock Ridge name that is \"..\""},
          {"DOTS/.", "unsafe name: a Rock Ridge name that is \".\""},
          {"SLASH/A\\x2FB.KVX", "unsafe name: a Rock Ridge name holding \"/\""},
          {"SLASH/N\\x00L.KVX", "unsafe name: a Rock Ridge name holding a NUL byte"},
          {"SPLIT.KVX",
           "damaged file: recorded in several extents, the last of which is missing"}}},
        {"joliet.iso",
         fixtures::JolietOnly(),
         {"GOOD.KVX", "CG/AXB.KVX", "CG/NXL.KVX", "CG/KEPT.KVX"},
         [](Bytes& b) {
             fixtures::SetJolietName(b, "AXB.KVX", "A/B.KVX");
             fixtures::SetJolietName(b, "NXL.KVX", std::string("N\0L.KVX", 7));
         },
         {"CG/KEPT.KVX", "GOOD.KVX"},
         {{"CG/A\\x2FB.KVX", "unsafe name: a Joliet name holding \"/\""},
          {"CG/N\\x00L.KVX", "unsafe name: a Joliet name holding a NUL byte"}}},
        {"loops.iso",
         {"--norock"},
         {"GOOD.KVX", "SELF/INNER/I.KVX", "SELF/S.KVX", "GRAND/PARENT/CHILD/C.KVX",
          "GRAND/PARENT/P.KVX", "TOROOT/T.KVX"},
         [](Bytes& b) {
             fixtures::SetRecordExtent(b, "INNER", fixtures::RecordExtent(b, "SELF"));
             fixtures::SetRecordExtent(b, "CHILD", fixtures::RecordExtent(b, "GRAND"));
             fixtures::SetRecordExtent(b, "TOROOT",
                                       b[16 * 2048 + 156 + 2] | b[16 * 2048 + 156 + 3] << 8);
         },
         {"GOOD.KVX", "GRAND/PARENT/P.KVX", "SELF/S.KVX"},
         {{"GRAND/PARENT/CHILD", "folder loop: it leads back to the folder 'GRAND'"},
          {"SELF/INNER", "folder loop: it leads back to the folder 'SELF', which holds it"},
          {"TOROOT", "folder loop: it leads back to the root folder, which holds it"}}},
        {"links.iso",
         {"-R", "-rr_reloc_dir", "rr_moved"},
         {"GOOD.KVX", "OTHER/O.KVX", "A/B/C/D/E/F/G/H/X.KVX", "A/B/C/D/E/F/G/H2/Y.KVX",
          "A/B/C/D/E/F/G/H3/Z.KVX"},
         [](Bytes& b) {
             fixtures::SetChildLink(b, "H", fixtures::RecordExtent(b, "A"));
             fixtures::SetChildLink(b, "H2", fixtures::RecordExtent(b, "GOOD.KVX;1"));
             fixtures::SetChildLink(b, "H3", fixtures::RecordExtent(b, "OTHER"));
         },
         {"GOOD.KVX", "OTHER/O.KVX"},
         {{"A/B/C/D/E/F/G/H2", "damaged folder link: a Rock Ridge link to something that is not"},
          {"A/B/C/D/E/F/G/H3", "damaged folder link: a Rock Ridge link to a folder that belongs "
                               "elsewhere"},
          {"A/B/C/D/E/F/G/H", "folder loop: it leads back to the folder 'A'"}}},
        {"root0.iso",
         {"-R", "-J"},
         {"GOOD.KVX", "CG/A.KVX"},
         [](Bytes& b) {
             for (std::size_t descriptor : {16 * 2048, 17 * 2048})
                 std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(descriptor + 156 + 10), 8, 0);
         },
         {},
         {{"", "damaged folder: its directory record gives it 0 bytes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        DiscTree source;
        uint32_t seed = 1;
        for (const std::string& file : c.files)
            source.kvx(file, {.seed = seed++});
        DiscTree work;
        const std::string image = work.path(c.image);
        MakeIso(source.root(), image, c.options);
        Bytes bytes = ReadFileBytes(image);
        c.damage(bytes);
        WriteFileBytes(image, bytes);

        DiscTree out;
        const Result got = Convert(image + "/", out.root());
        std::vector<std::string> rows;
        for (const CatalogueRow& row : got.rows)
            rows.push_back(row.path + row.fname);
        EXPECT_EQ(rows, c.converted);
        std::vector<std::string> reported = got.errors;
        std::sort(reported.begin(), reported.end());
        std::vector<::testing::Matcher<std::string>> expected;
        for (const auto& [path, reason] : c.reported)
            expected.push_back(::testing::StartsWith(image + "/" + path + ": " + reason));
        EXPECT_THAT(reported, ::testing::ElementsAreArray(expected));
        // The listing shows what can be given, and nothing of the rest.
        std::unique_ptr<DiscImage> disc = DiscImage::open(image);
        for (const auto& [path, reason] : c.reported) {
            const std::size_t slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
            for (const DiscEntry& entry : disc->list(folder)) {
                EXPECT_EQ(entry.name.find_first_of(std::string("/\0", 2)), std::string::npos);
                EXPECT_NE(entry.name, ".");
                EXPECT_NE(entry.name, "..");
            }
        }
    }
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
