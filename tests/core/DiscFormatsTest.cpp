// SPDX-License-Identifier: GPL-3.0-or-later
// Every disc-image format as a source: the same catalogue and the same bytes as the folder the
// image was made from, whatever the descriptor and the sector layout; discs of several sessions
// and with audio first; and each kind of bad descriptor refused with its reason.

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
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
#include "disc/DiscImage.h"
#include "disc/ImageFormat.h"
#include "fixtures/DiscFormats.h"
#include "fixtures/DiscImages.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using fixtures::AudioTrack;
using fixtures::DataTrack;
using fixtures::Disc;
using fixtures::MakeIso;
using fixtures::Sectors;
using fixtures::WriteFileBytes;

struct Failures : ScanObserver, ConvertObserver {
    void candidateFailed(const FileError& error) override { errors.push_back(error.what()); }
    void rowFailed(const FileError& error) override { errors.push_back(error.what()); }
    std::vector<std::string> errors;
};

struct Result {
    std::vector<CatalogueRow> rows; // in the scan's order
    std::vector<std::string> written;
    std::vector<std::string> errors;
};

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
    return {catalogue.rows, ListFiles(target), failures.errors};
}

void FillFirst(DiscTree& disc) {
    disc.kvx("TITLE.KVX");
    disc.kvx("CG/EV/EV001.KVX", {.width = 33, .height = 17, .bitCount = 24, .seed = 1});
    disc.kvx("CG/EV/EV002.KVX", {.width = 640, .height = 300, .bitCount = 24, .seed = 2});
    disc.file("README.TXT", "hello");
    for (int i = 0; i < 40; ++i)
        disc.kvx("MANY/PICTURE_WITH_A_LONG_NAME_" + std::to_string(i) + ".KVX", {.seed = 10u + i});
}

void FillSecond(DiscTree& disc) {
    disc.kvx("CG/BG/bg01.kvx", {.width = 16, .height = 16, .bitCount = 8, .seed = 3});
    disc.kvx("SE/LATER.KVX", {.width = 20, .height = 10, .bitCount = 24, .seed = 4});
}

// The catalogue of an image is the folder's in the same order (the image's records are in the
// order xorriso sorts names, so the folder's scan is compared sorted the same way) with the same
// bytes written.
void ExpectSame(const std::string& folder, const std::string& image, DiscTree& out,
                const std::string& label) {
    SCOPED_TRACE(label);
    const std::string expectedAt = out.path(label + ".folder/");
    const std::string gotAt = out.path(label + ".image/");
    Result expected = Convert(folder, expectedAt);
    Result got;
    try {
        got = Convert(image, gotAt);
    } catch (const FileError& error) {
        ADD_FAILURE() << error.what();
        return;
    }
    const auto byPath = [](std::vector<CatalogueRow> rows) {
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.path + a.fname < b.path + b.fname; });
        return rows;
    };
    ASSERT_FALSE(expected.rows.empty());
    EXPECT_EQ(byPath(got.rows), byPath(expected.rows));
    EXPECT_THAT(got.errors, IsEmpty());
    ASSERT_EQ(got.written, expected.written);
    for (const std::string& file : expected.written)
        EXPECT_EQ(ReadFileBytes(gotAt + file), ReadFileBytes(expectedAt + file)) << file;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override {
        FillFirst(source);
        MakeIso(source.root(), work.path("GAME.iso"), {"-R", "-J"});
    }
    Disc one() const { return {DataTrack(work.path("GAME.iso"))}; }
    // Data, then a track of music (a mixed-mode disc).
    Disc mixed() const {
        const auto sectors = ReadFileBytes(work.path("GAME.iso")).size() / 2048;
        return {DataTrack(work.path("GAME.iso")),
                AudioTrack(300, static_cast<int64_t>(sectors) + 150)};
    }

    DiscTree source;
    DiscTree work;
    DiscTree out;
};

TEST_F(Formats, EveryDescriptorAndLayoutGivesTheFoldersCatalogueAndBytes) {
    using fixtures::WriteCcd;
    using fixtures::WriteMds;
    using fixtures::WriteNrg;
    using fixtures::WriteToc;
    const Sectors cooked{2048, false}, mode1{2352, false}, xa{2352, true}, sub1{2448, false},
        subXa{2448, true}, m2{2336, true};
    const struct {
        const char* image; // what is opened
        std::function<void()> write;
    } cases[] = {
        {"m2048.mds", [&] { WriteMds(one(), work.path("m2048.mds"), cooked); }},
        {"m2352.mds", [&] { WriteMds(mixed(), work.path("m2352.mds"), mode1); }},
        {"mxa.mds", [&] { WriteMds(one(), work.path("mxa.mds"), xa); }},
        {"m2448.mds", [&] { WriteMds(mixed(), work.path("m2448.mds"), sub1); }},
        {"mxa2448.mds", [&] { WriteMds(one(), work.path("mxa2448.mds"), subXa); }},
        {"m2336.mds", [&] { WriteMds(one(), work.path("m2336.mds"), m2); }},
        // The data file named in another case of letters than the file beside it has.
        {"case.mds",
         [&] { WriteMds(one(), work.path("case.mds"), mode1, "CASE.MDF", work.path("case.mdf")); }},
        // The data file alone, and a raw image with subchannel data, told by their content.
        {"alone.mdf", [&] { WriteMds(one(), work.path("alone.mds"), sub1); }},
        {"raw2448.img",
         [&] { WriteFileBytes(work.path("raw2448.img"), fixtures::TrackBytes(one()[0], subXa)); }},
        {"raw2336.bin",
         [&] { WriteFileBytes(work.path("raw2336.bin"), fixtures::TrackBytes(one()[0], m2)); }},
        {"clone.ccd", [&] { WriteCcd(mixed(), work.path("clone.ccd")); }},
        {"clonexa.ccd", [&] { WriteCcd(one(), work.path("clonexa.ccd"), true); }},
        {"clone.img", [&] { WriteCcd(one(), work.path("clone.ccd")); }},
        {"v2dao.nrg", [&] { WriteNrg(mixed(), work.path("v2dao.nrg"), 2, true, cooked); }},
        {"v2dao2352.nrg", [&] { WriteNrg(one(), work.path("v2dao2352.nrg"), 2, true, mode1); }},
        {"v2dao2448.nrg", [&] { WriteNrg(mixed(), work.path("v2dao2448.nrg"), 2, true, subXa); }},
        {"v2dao2336.nrg", [&] { WriteNrg(one(), work.path("v2dao2336.nrg"), 2, true, m2); }},
        {"v1dao.nrg", [&] { WriteNrg(mixed(), work.path("v1dao.nrg"), 1, true, xa); }},
        {"v2tao.nrg", [&] { WriteNrg(one(), work.path("v2tao.nrg"), 2, false, cooked); }},
        {"v1tao.nrg", [&] { WriteNrg(mixed(), work.path("v1tao.nrg"), 1, false, mode1); }},
        {"mode1.toc", [&] { WriteToc(one(), work.path("mode1.toc"), "mode1.bin", cooked); }},
        {"raw.toc", [&] { WriteToc(mixed(), work.path("raw.toc"), "raw.bin", mode1); }},
        {"xaraw.toc", [&] { WriteToc(one(), work.path("xaraw.toc"), "xaraw.bin", xa); }},
        {"m2.toc", [&] { WriteToc(one(), work.path("m2.toc"), "m2.bin", m2); }},
        {"rw.toc", [&] { WriteToc(mixed(), work.path("rw.toc"), "rw.bin", sub1); }},
        {"tracks.cue",
         [&] { fixtures::WriteCuePerTrack(mixed(), work.path("tracks.cue"), "tracks", mode1); }},
        {"cooked.cue",
         [&] { fixtures::WriteCuePerTrack(mixed(), work.path("cooked.cue"), "cooked", cooked); }},
        {"m2.cue", [&] { fixtures::WriteCuePerTrack(one(), work.path("m2.cue"), "m2", m2); }},
    };
    for (const auto& c : cases) {
        c.write();
        ExpectSame(source.root(), work.path(c.image) + "/", out, c.image);
    }
}

TEST_F(Formats, ImagesAreToldByContentAndNamedByTheTable) {
    fixtures::WriteMds(one(), work.path("GAME.mds"), {2448, false});
    fixtures::WriteNrg(one(), work.path("GAME.nrg"), 2, true, {2048, false});
    fixtures::WriteCcd(one(), work.path("CLONE.ccd"));
    fixtures::WriteToc(one(), work.path("GAME.toc"), "GAME.bin", {2352, false});
    for (const char* name : {"GAME.mds", "GAME.mdf", "GAME.nrg", "CLONE.ccd", "CLONE.img",
                             "GAME.toc", "GAME.bin", "GAME.iso"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(disc::HasImageName(name));
        EXPECT_TRUE(disc::DiscImage::looksLikeImage(work.path(name)));
    }
    // The .sub holds subchannel data only: neither named nor read as an image.
    EXPECT_FALSE(disc::HasImageName("CLONE.sub"));
    EXPECT_FALSE(disc::DiscImage::looksLikeImage(work.path("CLONE.sub")));
    for (const char* name : {"GAME.iso.txt", "iso", "GAME.mds.bak"})
        EXPECT_FALSE(disc::HasImageName(name)) << name;
    // A descriptor renamed is still what its content says.
    ASSERT_EQ(::rename(work.path("GAME.nrg").c_str(), work.path("renamed.iso").c_str()), 0);
    ExpectSame(source.root(), work.path("renamed.iso") + "/", out, "renamed");
}

// A disc of two sessions: the second adds to the first (its tree holds the first's files, whose
// sectors stay in the first session's track), and the file system shown is the second's.
TEST(DiscSessions, TheLastSessionsTreeIsReadWithTheDiscsOwnAddresses) {
    DiscTree first, both, work, out;
    FillFirst(first);
    FillFirst(both);
    FillSecond(both);
    MakeIso(first.root(), work.path("s1.iso"), {"-R", "-J"});
    const int64_t s1 = static_cast<int64_t>(ReadFileBytes(work.path("s1.iso")).size() / 2048);
    const int64_t start = s1 + 11400;
    DiscTree added;
    FillSecond(added);
    MakeIso(added.root(), work.path("s2.iso"),
            {"-R", "-J", "-M", work.path("s1.iso"), "-C", "0," + std::to_string(start)});
    const Disc disc = {DataTrack(work.path("s1.iso"), 0, 1),
                       DataTrack(work.path("s2.iso"), start, 2)};
    fixtures::WriteMds(disc, work.path("multi.mds"), {2352, true});
    fixtures::WriteCcd(disc, work.path("multi.ccd"), true);
    fixtures::WriteNrg(disc, work.path("multi.nrg"), 2, true, {2048, false});
    fixtures::WriteNrg(disc, work.path("multitao.nrg"), 1, false, {2352, false});
    fixtures::WriteCuePerTrack(disc, work.path("multi.cue"), "multi", {2352, false});
    for (const char* image : {"multi.mds", "multi.ccd", "multi.nrg", "multitao.nrg", "multi.cue"})
        ExpectSame(both.root(), work.path(image) + "/", out, image);
}

// CD-Extra: music first, then a session with the data track, its volume made for its address.
TEST(DiscSessions, AnAudioFirstSessionIsPassedOverForTheDataSession) {
    DiscTree source, work, out;
    FillFirst(source);
    const int64_t audio = 1200;
    const int64_t start = audio + 11400;
    MakeIso(source.root(), work.path("data.iso"), {"-R", "-C", "0," + std::to_string(start)});
    const Disc disc = {AudioTrack(static_cast<uint32_t>(audio), 0, 1),
                       DataTrack(work.path("data.iso"), start, 2)};
    fixtures::WriteMds(disc, work.path("extra.mds"), {2448, true});
    fixtures::WriteCcd(disc, work.path("extra.ccd"), true);
    fixtures::WriteNrg(disc, work.path("extra.nrg"), 2, false, {2352, true});
    fixtures::WriteCuePerTrack(disc, work.path("extra.cue"), "extra", {2352, true});
    for (const char* image : {"extra.mds", "extra.ccd", "extra.nrg", "extra.cue"})
        ExpectSame(source.root(), work.path(image) + "/", out, image);
}

std::string ShiftJis(const std::string& utf8) {
    const iconv_t convert = ::iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    ::iconv(convert, &from, &fromLeft, &to, &toLeft);
    ::iconv_close(convert);
    out.resize(out.size() - toLeft);
    return out;
}

TEST_F(Formats, CueSheetsNameTheirFilesTheWaysSheetsInTheWildDo) {
    // Written on a Japanese system: the FILE names are Shift-JIS bytes, the files on this disk
    // have their UTF-8 names; a Windows path in front of one; another in other case.
    const std::string stem = "ゲーム";
    fixtures::WriteCuePerTrack(
        mixed(), work.path("sjis.cue"), stem, {2352, false},
        {ShiftJis("C:\\CD\\" + stem + " (Track 1).bin"), ShiftJis(stem + " (TRACK 2).BIN")});
    ExpectSame(source.root(), work.path("sjis.cue") + "/", out, "sjis");
}

// Each bad descriptor: refused when opened, naming the file given and saying what is wrong, in
// bounded time (a terabyte file is looked at, never read through).
TEST_F(Formats, BadDescriptorsAreRefusedWithTheirReason) {
    fixtures::WriteMds(one(), work.path("good.mds"), {2352, false});
    fixtures::WriteNrg(one(), work.path("good.nrg"), 2, true, {2048, false});
    // Two tracks, the second said to start inside the first (its start address at +36 of the
    // second track block, 432).
    fixtures::WriteMds(mixed(), work.path("overlap.mds"), {2352, false});
    const std::vector<uint8_t> mds = ReadFileBytes(work.path("good.mds"));
    const std::vector<uint8_t> nrg = ReadFileBytes(work.path("good.nrg"));
    const std::vector<uint8_t> mdf = ReadFileBytes(work.path("good.mdf"));
    const auto bytes = [](std::vector<uint8_t> b, std::size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The .mds: header 88 bytes, one session block at 88, its first block at 112 (3 lead-in
    // points, then the track at 352: sector size at +16, start offset at +40).
    WriteFileBytes(work.path("cut.mds"), std::vector<uint8_t>(mds.begin(), mds.begin() + 200));
    WriteFileBytes(work.path("nodata.mds"), mds);
    WriteFileBytes(work.path("v2.mds"), bytes(mds, 16, {2}));
    WriteFileBytes(work.path("odd.mds"), bytes(mds, 352 + 16, {0x00, 0x09}));
    WriteFileBytes(work.path("past.mds"), bytes(mds, 352 + 40, {0, 0, 0, 0, 0x10}));
    WriteFileBytes(work.path("sessions.mds"), bytes(mds, 0x14, {0xFF, 0xFF}));
    WriteFileBytes(work.path("overlap.mds"),
                   bytes(ReadFileBytes(work.path("overlap.mds")), 432 + 36, {10, 0, 0, 0}));
    for (const char* name : {"cut", "v2", "odd", "past", "sessions"})
        WriteFileBytes(work.path(std::string(name) + ".mdf"), mdf);
    // The .nrg: its footer's offset, then its chunk list.
    WriteFileBytes(work.path("footer.nrg"),
                   bytes(nrg, nrg.size() - 8, {0x7F, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<uint8_t> noEnd = nrg;
    const auto end = std::search(noEnd.begin(), noEnd.end(), "END!", "END!" + 4);
    std::copy_n("XND!", 4, end);
    WriteFileBytes(work.path("noend.nrg"), noEnd);
    work.file("garbage.nrg", std::string(5000, 'g') + "NER5" + std::string(8, '\0'));
    work.file("garbage.mds", "MEDIA DESCRIPTOR" + std::string(3000, '\x01'));
    work.file("garbage.ccd", "[CloneCD]\r\nVersion=3\r\n[Entry 0]\r\nPoint=zz\r\n");
    work.file("empty.ccd", "[CloneCD]\r\nVersion=3\r\n");
    // Sheets and tables that name the wrong things.
    work.file("away.cue", "FILE \"../../../../etc/passwd\" BINARY\n  TRACK 01 MODE1/2352\n"
                          "    INDEX 01 00:00:00\n");
    work.file("time.cue", "FILE \"GAME.iso\" BINARY\n  TRACK 01 MODE1/2048\n"
                          "    INDEX 01 99:99:99\n");
    work.file("self.cue", "FILE \"self.cue\" BINARY\n  TRACK 01 MODE1/2352\n"
                          "    INDEX 01 00:00:00\n");
    work.file("other.cue", "FILE \"self.cue\" BINARY\n  TRACK 01 MODE1/2352\n"
                           "    INDEX 01 00:00:00\n");
    work.file("mode.cue", "FILE \"GAME.iso\" BINARY\n  TRACK 01 MODE3/2352\n");
    ASSERT_EQ(::mkfifo(work.path("pipe.bin").c_str(), 0600), 0);
    work.file("pipe.cue", "FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                          "    INDEX 01 00:00:00\n");
    work.file("locked.bin", "x");
    ::chmod(work.path("locked.bin").c_str(), 0);
    work.file("locked.cue", "FILE \"locked.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                            "    INDEX 01 00:00:00\n");
    work.file("past.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"GAME.iso\" #99999999999999\n");
    work.file("huge.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"big.bin\"\n");
    work.sparseFile("big.bin", uint64_t{1} << 40);
    work.file("overlap.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"GAME.iso\" 00:10:00\n"
                             "START 00:20:00\n");
    work.file("nofile.toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"GONE.bin\"\n");

    const bool root = ::geteuid() == 0; // root reads a file of mode 0 all the same
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"cut.mds", "past its end"},
        {"nodata.mds", "its data file 'nodata.mdf' is not beside it"},
        {"v2.mds", "version 2"},
        {"odd.mds", "sectors of 2304 bytes, none of 2048, 2336, 2352 or 2448"},
        {"past.mds", "past the end of"},
        {"sessions.mds", "65535 sessions"},
        {"overlap.mds", "track 2 overlaps track 1 in the track table"},
        {"garbage.mds", "media descriptor"},
        {"footer.nrg", "its footer points past the end of the file"},
        {"noend.nrg", "no END! chunk"},
        {"garbage.nrg", "a damaged .nrg image: its chunk gggg runs past the end"},
        {"garbage.ccd", "has no session value"},
        {"empty.ccd", "lists no track"},
        {"away.cue", "its data file '../../../../etc/passwd' is not beside it"},
        {"time.cue", "line 3: INDEX 01 99:99:99 is no time"},
        {"self.cue", "it names itself as its data file"},
        {"other.cue", "is a cue sheet, not disc sectors"},
        {"mode.cue", "the track mode MODE3/2352 is none of"},
        {"pipe.cue", "is not a plain file"},
        {"locked.cue", root ? "not a disc image" : "its data file"},
        {"past.toc", "past the end of"},
        {"huge.toc", "no ISO 9660 volume"},
        {"overlap.toc", "starts after its end"},
        {"nofile.toc", "its data file 'GONE.bin' is not beside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            OpenSource(work.path(c.file) + "/");
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), FileError::Kind::Open);
            EXPECT_EQ(error.path(), work.path(c.file));
            EXPECT_THAT(error.reason(), HasSubstr(c.says));
        }
    }
}

} // namespace
} // namespace kvx
