// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Scan.h"
#include "core/TextRules.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscTree.h"
#include "fixtures/SampleDisc.h"

namespace kvx {
namespace {

using fixtures::DiscTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// What the window would see, in order.
struct ScanRecorder : ScanObserver {
    // Files and entry ends share one list, so tests can check how they interleave. The prefix
    // keeps a file name from being mistaken for "done".
    void fileVisited(const std::string& name) override { events.push_back("file:" + name); }
    void imageFound(const std::string& name) override { found.push_back(name); }
    // Each call replaces status, so after a scan it holds the text for the last entry. It stays
    // empty if no entry was reported.
    void entryDone(const ConverterState& state) override {
        events.push_back("done");
        entries += 1;
        status = ScanStatusText(state);
    }
    void candidateFailed(const FileError& error) override {
        // Recorded before the throw below, so the failure can be inspected even when it ends the
        // scan.
        failures.push_back(error);
        if (stopOnFailure)
            throw error;
    }

    std::vector<std::string> events;
    std::vector<std::string> found;
    std::vector<FileError> failures;
    int entries = 0;
    std::string status;
    // With the default, a failure leaves scan() as an exception, so a test that expects none
    // cannot miss it. When false, candidateFailed returns and the walk goes on.
    bool stopOnFailure = true;
};

// Everything one scan works on. A second scan() reuses the same state and catalogue, and the
// recorder is not cleared in between: its events and counts add up over both scans.
struct ScanRun {
    ConverterState state;
    VectorCatalogue catalogue;
    ScanRecorder recorder;

    explicit ScanRun(const std::string& source) { state.SourceFolder = source; }
    // No source tree is handed over, so state.SourceFolder, set by the constructor, decides what
    // is scanned.
    void scan() { StartScan(state, catalogue, recorder); }
};

// An expected row; its last column is "1" for every image in these tests.
CatalogueRow Row(std::string name, std::string fname, std::string path) {
    return {std::move(name), std::move(fname), std::move(path), "1"};
}

// A complete small packed file, not just its beginning; tests cut or alter it to get near misses.
std::vector<uint8_t> PackedHead() {
    return fixtures::MakeKvx({.width = 3, .height = 2});
}

TEST(Scan, FindsPackedImagesAmongEveryKindOfDecoy) {
    const std::vector<uint8_t> packed = PackedHead();
    // Indices 0 to 13, so the "BM" at 12 and 13 just fits. The 13-byte copy below ends after the
    // "B".
    std::vector<uint8_t> exact14(packed.begin(), packed.begin() + 14);
    std::vector<uint8_t> short13(packed.begin(), packed.begin() + 13);
    std::vector<uint8_t> notBm = packed;
    // Turns the "BM" at 12 and 13 into "BA" and leaves the length and the other bytes alone.
    notBm[13] = 'A';

    const struct {
        std::string relative;
        std::vector<uint8_t> bytes;
        bool isImage;
    } cases[] = {
        {"TITLE.KVX", packed, true},
        {"title2.kvx", packed, true},         // the name test ignores case
        {"CG/Mixed.KvX", packed, true},       // in any mix of cases
        {"CG/EV/EV001.KVX", packed, true},    // "path" is the folder below the source
        {"CG/A.KVX.BAK", packed, true},       // ".KVX" anywhere in the name
        {"DATA/EXACT14.KVX", exact14, true},  // 14 bytes are enough
        {".KVX", packed, true},               // a file whose name begins with "." is looked at
        {"DATA/SHORT.KVX", short13, false},   // under 14 bytes
        {"DATA/EMPTY.KVX", {}, false},        //
        {"DATA/NOTBM.KVX", notBm, false},     // bytes 12-13 not "BM"
        {"DATA/KVX.TXT", packed, false},      // no ".KVX" in the name: never a candidate
        {"DATA/xkvx", packed, false},         //
        {"DATA/PICTURE.BMP", packed, false},  //
        {".cache/HIDDEN.KVX", packed, false}, // folders beginning with "." are not entered
        {"CG/.thumbs/T.KVX", packed, false},  //
    };
    DiscTree disc;
    std::vector<CatalogueRow> expected;
    int64_t expectedBytes = 0;
    for (const auto& c : cases) {
        disc.file(c.relative, c.bytes);
        if (!c.isImage)
            continue;
        // Splits after the last slash: "CG/EV/EV001.KVX" gives path "CG/EV/" and fname
        // "EV001.KVX", while "TITLE.KVX" gives an empty path.
        const std::size_t slash = c.relative.rfind('/');
        const std::string path = slash == std::string::npos ? "" : c.relative.substr(0, slash + 1);
        const std::string fname = c.relative.substr(path.size());
        // The name loses its last four characters, whatever they are: "A.KVX.BAK" becomes "A.KVX",
        // and ".KVX" becomes an empty name.
        expected.push_back(Row(fname.substr(0, fname.size() - 4), fname, path));
        expectedBytes += static_cast<int64_t>(c.bytes.size());
    }

    ScanRun run(disc.root());
    // Starts away from zero, so that the check for 0 below shows the scan resets it.
    run.state.PlannedCount = 7;
    run.scan();

    // Compared in any order, since the file system decides the order of a listing.
    EXPECT_THAT(run.catalogue.rows, UnorderedElementsAreArray(expected));
    EXPECT_EQ(run.state.ImageCount, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(run.state.ImageBytes, expectedBytes);
    EXPECT_EQ(run.state.SoundCount, 0);
    EXPECT_EQ(run.state.SoundBytes, 0);
    EXPECT_EQ(run.state.PlannedCount, 0);
    EXPECT_EQ(run.recorder.found.size(), expected.size());
    EXPECT_THAT(run.recorder.failures, IsEmpty());
    // The 7 is the number of cases marked true in the table; change both together.
    EXPECT_EQ(run.recorder.status, "BMPﾌｧｲﾙ:7個(" + SizeText(expectedBytes) + ") WAVﾌｧｲﾙ:0個(0B)");
    for (const std::string& event : run.recorder.events)
        EXPECT_EQ(event.find("HIDDEN"), std::string::npos) << "a dot folder was entered";
}

TEST(Scan, SampleDiscGivesExactlyTheRowsItDescribes) {
    DiscTree disc;
    // The fixture returns the rows and byte total that belong to the files it writes, so the
    // expectations follow the sample disc when it changes.
    const fixtures::SampleDiscContents contents = fixtures::WriteSampleDisc(disc.root());
    ScanRun run(disc.root());
    run.scan();
    EXPECT_THAT(run.catalogue.rows, UnorderedElementsAreArray(contents.images));
    EXPECT_EQ(run.state.ImageBytes, contents.imageBytes);
    EXPECT_THAT(run.recorder.failures, IsEmpty());
}

TEST(Scan, ReportsEveryEntryIncludingDotFoldersAndFoldersAfterTheirScan) {
    DiscTree disc;
    disc.file("f1.txt", "x");
    disc.file("A/a.txt", "x");
    disc.file(".cache/c.txt", "x");

    ScanRun run(disc.root());
    run.scan();

    // Root: ".", "..", f1.txt, A, .cache; A: ".", "..", a.txt. The status follows each one.
    EXPECT_EQ(run.recorder.entries, 8);
    EXPECT_EQ(run.recorder.status, "BMPﾌｧｲﾙ:0個(0B) WAVﾌｧｲﾙ:0個(0B)");
    std::vector<std::string> files;
    for (const std::string& e : run.recorder.events) {
        if (e.starts_with("file:"))
            files.push_back(e);
    }
    // c.txt is absent because .cache is reported as an entry but not entered. Folders, "." and
    // ".." bring a "done" without a "file:" event.
    EXPECT_THAT(files, UnorderedElementsAreArray({"file:f1.txt", "file:a.txt"}));
    // Each file's status update comes right after it was shown.
    for (std::size_t i = 0; i < run.recorder.events.size(); ++i) {
        if (run.recorder.events[i].starts_with("file:")) {
            // Stops the test before the next line would read past the end, should a file be the
            // last event.
            ASSERT_LT(i + 1, run.recorder.events.size());
            EXPECT_EQ(run.recorder.events[i + 1], "done");
        }
    }
}

// Each top folder holds an image of its own and one a level deeper. A walk that put off
// sub-folders could mix the two, giving for example "ABAB".
TEST(Scan, FinishesEachSubFolderBeforeTheNextEntryOfItsParent) {
    DiscTree disc;
    disc.kvx("A/X/x.KVX");
    disc.kvx("A/a.KVX");
    disc.kvx("B/Y/y.KVX");
    disc.kvx("B/b.KVX");

    ScanRun run(disc.root());
    run.scan();

    // Depth-first: the rows of each top folder are neighbours, whatever the listing order.
    ASSERT_EQ(run.catalogue.rows.size(), 4u);
    // Takes the first letter of each row's path: "A/X/" and "A/" both add "A".
    std::string order;
    for (const CatalogueRow& row : run.catalogue.rows)
        order += row.path.substr(0, 1);
    EXPECT_TRUE(order == "AABB" || order == "BBAA") << order;
}

TEST(Scan, ScanningAgainKeepsOnlyTheSecondScansRows) {
    DiscTree disc;
    disc.kvx("OLD.KVX");
    disc.kvx("KEEP.KVX");
    ScanRun run(disc.root());
    run.scan();
    ASSERT_EQ(run.state.ImageCount, 2);

    ::unlink(disc.path("OLD.KVX").c_str());
    // One image goes and one comes, so the right count is 2 again; counts carried over from the
    // first scan would give 4, and rows carried over would show OLD and a second KEEP.
    disc.kvx("SUB/NEW.KVX");
    run.state.PlannedCount = 2;
    run.scan();

    EXPECT_THAT(run.catalogue.rows, UnorderedElementsAreArray({Row("KEEP", "KEEP.KVX", ""),
                                                               Row("NEW", "NEW.KVX", "SUB/")}));
    EXPECT_EQ(run.state.ImageCount, 2);
    EXPECT_EQ(run.state.PlannedCount, 0);
}

TEST(Scan, ScanFolderAddsTheRowsOfOneSubFolder) {
    DiscTree disc;
    disc.kvx("TOP.KVX");
    disc.kvx("CG/EV/EV001.KVX");
    ScanRun run(disc.root());

    // Called directly, without StartScan. The folder is given relative to the source, with its
    // closing slash, and the row's path still starts at the source: "CG/EV/", not "EV/".
    ScanFolder(run.state, run.catalogue, run.recorder, "CG/");

    EXPECT_THAT(run.catalogue.rows, ElementsAre(Row("EV001", "EV001.KVX", "CG/EV/")));
    EXPECT_EQ(run.state.ImageCount, 1);
}

TEST(Scan, NameColumnsKeepTheFileSystemsBytes) {
    // The name is fname less four characters if it is valid UTF-8, otherwise less four bytes.
    // ".バック" is four characters but ten bytes, and all of it goes; the last case loses just the
    // four bytes after its second dot.
    const struct {
        std::string fname;
        std::string name;
    } cases[] = {
        {"画像.KVX", "画像"},
        {"\x89\xe6\x91\x9c.KVX", "\x89\xe6\x91\x9c"}, // Shift-JIS bytes, not valid UTF-8
        {"A.KVX.バック", "A.KVX"},                    // four characters, not four bytes
        {"B.KVX.\x83\x6f\x83\x62", "B.KVX."},         // not UTF-8: four bytes
    };
    DiscTree disc;
    std::vector<CatalogueRow> expected;
    for (const auto& c : cases) {
        // Needs a file system that accepts names which are not valid UTF-8.
        disc.kvx("名前/" + c.fname);
        expected.push_back(Row(c.name, c.fname, "名前/"));
    }
    ScanRun run(disc.root());
    run.scan();
    EXPECT_THAT(run.catalogue.rows, UnorderedElementsAreArray(expected));
}

TEST(Scan, CandidateThatCannotBeOpenedStopsTheScanAndKeepsTheRowsSoFar) {
    DiscTree disc;
    // Images in folders around the broken link; how many are found before it depends on the
    // listing order.
    for (const char* name : {"A/1.KVX", "B/2.KVX", "C/3.KVX", "D/4.KVX"})
        disc.kvx(name);
    disc.link("B/BROKEN.KVX", "nowhere");
    disc.link("B/BROKEN.TXT", "nowhere"); // no candidate: never opened, so no error

    ScanRun run(disc.root());
    try {
        run.scan();
        FAIL() << "the scan went past a candidate it could not open";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Open);
        EXPECT_EQ(error.path(), disc.root() + "B/BROKEN.KVX");
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_FALSE(error.reason().empty());
    }
    // The number of rows is not fixed here, so they are compared with the images reported before
    // the stop: each report must have its row, in the same order.
    std::vector<std::string> rowNames;
    for (const CatalogueRow& row : run.catalogue.rows)
        rowNames.push_back(row.fname);
    EXPECT_EQ(rowNames, run.recorder.found);
    EXPECT_EQ(run.state.ImageCount, static_cast<int32_t>(run.recorder.found.size()));

    // An observer that records and goes on sees the whole tree.
    ScanRun goOn(disc.root());
    goOn.recorder.stopOnFailure = false;
    goOn.scan();
    EXPECT_EQ(goOn.state.ImageCount, 4);
    // Exactly one failure also shows that BROKEN.TXT, an equally broken link, was not opened.
    ASSERT_EQ(goOn.recorder.failures.size(), 1u);
    EXPECT_EQ(goOn.recorder.failures[0].path(), disc.root() + "B/BROKEN.KVX");
}

TEST(Scan, LinkToAFolderOnTheCurrentWalkIsNotEnteredAgain) {
    DiscTree disc;
    disc.kvx("CG/EV001.KVX");
    disc.link("CG/loop", "..");    // the source itself
    disc.link("CG/self", ".");     // the folder being listed
    disc.link("CG/SUB/up", "..."); // broken: a file, not a candidate
    // Leads from CG/SUB up to the source and down into CG again, which is still being walked at
    // that point.
    disc.link("CG/SUB/back", "../../CG");
    disc.kvx("OTHER/O.KVX");
    disc.link("ALIAS", "OTHER"); // a sibling, not an ancestor: entered

    ScanRun run(disc.root());
    run.scan();

    // O.KVX is expected twice, once under each path: while ALIAS is walked, OTHER is not among the
    // folders above it. Entering loop, self or back would add further rows for EV001.
    EXPECT_THAT(run.catalogue.rows, UnorderedElementsAreArray({Row("EV001", "EV001.KVX", "CG/"),
                                                               Row("O", "O.KVX", "OTHER/"),
                                                               Row("O", "O.KVX", "ALIAS/")}));
}

TEST(Scan, NamedPipeWithTheExtensionDoesNotStallTheScan) {
    DiscTree disc;
    disc.kvx("REAL.KVX");
    // Opening a pipe for reading normally blocks until a writer comes, and here none does, so a
    // plain open would hang the test. The pipe must bring neither a row nor a failure.
    ASSERT_EQ(::mkfifo(disc.path("PIPE.KVX").c_str(), 0600), 0);

    ScanRun run(disc.root());
    run.scan();

    EXPECT_THAT(run.catalogue.rows, ElementsAre(Row("REAL", "REAL.KVX", "")));
    EXPECT_THAT(run.recorder.failures, IsEmpty());
}

TEST(Scan, SourceThatCannotBeListedContributesNothing) {
    DiscTree disc;
    // This folder was never created. The scan must return normally, without reporting even "." or
    // "..".
    ScanRun run(disc.path("missing/"));
    run.scan();
    EXPECT_THAT(run.catalogue.rows, IsEmpty());
    EXPECT_EQ(run.recorder.entries, 0);
    EXPECT_EQ(run.state.ImageCount, 0);
}

TEST(Scan, ByteTotalsBeyondTwoGibibytesAreCountedRight) {
    DiscTree disc;
    // A sparse file: three gibibytes on paper, a few bytes on disk.
    const std::string big = disc.file("HUGE.KVX", PackedHead());
    // Lengthening keeps the packed bytes at the front, so the file still counts as an image. 3 <<
    // 30 is 3221225472, above the signed 32-bit limit of 2147483647; the int64_t keeps the shift
    // itself from overflowing.
    ASSERT_EQ(::truncate(big.c_str(), int64_t{3} << 30), 0);
    disc.file("SMALL.KVX", PackedHead());

    ScanRun run(disc.root());
    run.scan();

    const int64_t expected = (int64_t{3} << 30) + static_cast<int64_t>(PackedHead().size());
    EXPECT_EQ(run.state.ImageBytes, expected);
    EXPECT_EQ(run.recorder.status, "BMPﾌｧｲﾙ:2個(" + SizeText(expected) + ") WAVﾌｧｲﾙ:0個(0B)");
}

} // namespace
} // namespace kvx
