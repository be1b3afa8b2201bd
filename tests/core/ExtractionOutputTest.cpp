// SPDX-License-Identifier: GPL-3.0-or-later
// The output side of the extraction: where a file is while it is written, stopping a run, leaving
// existing outputs alone, other picture formats, a target folder that cannot take the outputs,
// and the scan's report of a folder it cannot list.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CatalogueJob.h"
#include "core/BmpReader.h"
#include "core/Extraction.h"
#include "core/Scan.h"
#include "fixtures/Permissions.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using ::testing::MatchesRegex;

// Rows in a known order: LARGE.KVX is big enough to be copied in several pieces.
struct ThreeRows : testing_core::CatalogueJob {
    // The tests count calls and pieces by this order: A.KVX is row 1, CG/LARGE.KVX row 2 and
    // CG/Z.KVX row 3. LARGE holds 700 x 700 x 4 = 1,960,000 bytes of pixels, while A fits in one
    // piece, so a stop or failure aimed at row 2 has a finished row before it and an untouched one
    // after it.
    ThreeRows() {
        add("", "A.KVX", fixtures::MakeKvx());
        add("CG/", "LARGE.KVX", fixtures::MakeKvx({.width = 700, .height = 700, .bitCount = 32}));
        add("CG/", "Z.KVX", fixtures::MakeKvx({.width = 3, .height = 2}));
    }
};

// Looks at the target between the pieces of each copy, and can ask the run to stop there.
struct Watcher : ConvertObserver {
    explicit Watcher(const std::string& target) : target_(target) {}
    void starting(const std::string&, const std::string& output) override {
        outputs.push_back(output);
    }
    // Pieces are counted over the whole run and not per row, so stopAtPiece is a position in the
    // run.
    void copied(uint64_t done, uint64_t total) override {
        pieces += 1;
        // The last piece of a file has done equal to total and is left out, because the output may
        // be about to get its final name. A.KVX arrives in one piece and so adds no listing; the
        // entries come from LARGE, with A.BMP already in place.
        if (done < total)
            seenMidway.push_back(ListFiles(target_));
        // Setting the flag does not end the copy by itself: the run has to ask stopRequested()
        // afterwards. The flag is never cleared, so the answer stays yes for the rest of the run.
        if (stopAtPiece > 0 && pieces >= stopAtPiece)
            stop = true;
    }
    bool stopRequested() const override { return stop; }
    void skipped(const std::string& output) override { skippedOutputs.push_back(output); }
    // Returning normally lets the run go on with the next row, so the size of failures tells how
    // many errors a whole run reported.
    void rowFailed(const FileError& error) override { failures.push_back(error); }

    int stopAtPiece = 0;
    bool stop = false;
    int pieces = 0;
    std::vector<std::string> outputs;
    std::vector<std::string> skippedOutputs;
    std::vector<std::vector<std::string>> seenMidway;
    std::vector<FileError> failures;

private:
    std::string target_;
};

TEST(ExtractionOutput, AFileBeingWrittenHasNoNameInTheTarget) {
    ThreeRows run;
    Watcher watcher(run.target.root());

    ConvertAll(run.state, run.catalogue, watcher);

    // Without a listing taken midway the loop below would pass while checking nothing.
    ASSERT_FALSE(watcher.seenMidway.empty());
    for (const std::vector<std::string>& seen : watcher.seenMidway)
        EXPECT_THAT(seen, ElementsAre("A.BMP")); // no temporary, no partial LARGE.BMP
    EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.BMP", "CG/LARGE.BMP", "CG/Z.BMP"));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/LARGE.BMP")),
              ReadKvxPayload(run.source.path("CG/LARGE.KVX")));
}

// Both ways an output is written: unnamed (O_TMPFILE) where the file system allows, and a hidden
// named temporary renamed into place where it has no O_TMPFILE.
class ExtractionOutputEitherTemporary : public ::testing::TestWithParam<bool> {
protected:
    // The object is made before the test body and lives in the fixture, so the named way holds for
    // the whole run. For the parameter false the optional stays empty and the default way is used.
    void SetUp() override {
        if (GetParam())
            named_.emplace();
    }

private:
    std::optional<NamedTemporariesForTests> named_;
};

TEST_P(ExtractionOutputEitherTemporary, AFileBeingWrittenIsHiddenAndTheTemporaryGoesOnceWhole) {
    ThreeRows run;
    // Z is the row after LARGE, so its older file has to stay listed while LARGE is written and
    // may be replaced only later.
    run.target.file("CG/Z.BMP", "older");
    Watcher watcher(run.target.root());

    ConvertAll(run.state, run.catalogue, watcher);

    // LARGE's first piece is read before its output is opened; the later ones go into the
    // temporary, which only the named way shows.
    ASSERT_GE(watcher.seenMidway.size(), 2u);
    EXPECT_THAT(watcher.seenMidway.front(), ElementsAre("A.BMP", "CG/Z.BMP"));
    for (std::size_t i = 1; i < watcher.seenMidway.size(); ++i) {
        // ElementsAre compares in order: the hidden name comes before Z.BMP because '.' sorts
        // before 'Z'. The pattern leaves the middle of the name open, as the test depends only on
        // its start and end.
        if (GetParam())
            EXPECT_THAT(watcher.seenMidway[i],
                        ElementsAre("A.BMP", MatchesRegex("CG/\\.extract-.*\\.part"), "CG/Z.BMP"));
        else
            EXPECT_THAT(watcher.seenMidway[i], ElementsAre("A.BMP", "CG/Z.BMP"));
    }
    EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.BMP", "CG/LARGE.BMP", "CG/Z.BMP"));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/LARGE.BMP")),
              ReadKvxPayload(run.source.path("CG/LARGE.KVX")));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/Z.BMP")),
              ReadKvxPayload(run.source.path("CG/Z.KVX")));
}

TEST_P(ExtractionOutputEitherTemporary, AStopBetweenPiecesEndsTheRunWithNothingOfThatRowLeft) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an older file" : "new file");
        ThreeRows run;
        if (replacing)
            run.target.file("CG/LARGE.BMP", "older");
        Watcher watcher(run.target.root());
        // Two would be too early: after LARGE's first piece there is no temporary yet. At the
        // third piece one exists, so the stop has something to clear away.
        watcher.stopAtPiece = 3; // A's only piece, then LARGE's first two

        ConvertAll(run.state, run.catalogue, watcher);

        // Only A counts as converted. LARGE was announced through starting() but dropped, and a
        // requested stop is not reported as a failed row.
        EXPECT_EQ(run.state.ConvertedCount, 1);
        EXPECT_THAT(watcher.failures, IsEmpty());
        EXPECT_EQ(watcher.outputs.size(), 2u); // Z was never started
        if (replacing) {
            EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.BMP", "CG/LARGE.BMP"));
            // The older bytes survive because the new content would take over the name only once
            // it was whole.
            EXPECT_EQ(ReadFileBytes(run.target.path("CG/LARGE.BMP")),
                      std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
        } else {
            EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.BMP"));
        }
    }
}

TEST_P(ExtractionOutputEitherTemporary, AFailedRowKeepsTheOlderFileAndLeavesNoTemporary) {
    ThreeRows run;
    run.target.file("CG/LARGE.BMP", "older");
    Watcher watcher(run.target.root());
    ConvertOptions options;
    int rows = 0;
    // Refuses LARGE once its output is open: the temporary exists by then.
    options.encode = [&](ByteSource& payload, const ConvertOptions::EncodeSink& write) {
        if (++rows == 2)
            throw FileError(FileError::Kind::InvalidImage, "", 0, "refused");
        std::vector<uint8_t> bytes(payload.size());
        payload.readAt(0, bytes.data(), bytes.size());
        write(bytes.data(), bytes.size());
        return uint64_t{bytes.size()};
    };

    ConvertAll(run.state, run.catalogue, watcher, options);

    ASSERT_EQ(watcher.failures.size(), 1u);
    EXPECT_EQ(watcher.failures[0].path(), run.source.path("CG/LARGE.KVX"));
    EXPECT_EQ(run.state.ConvertedCount, 2);
    EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.BMP", "CG/LARGE.BMP", "CG/Z.BMP"));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/LARGE.BMP")),
              std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/Z.BMP")),
              ReadKvxPayload(run.source.path("CG/Z.KVX")));
}

// The empty first argument leaves out the prefix, so the test names end in /Unnamed or /Named and
// begin with the suite's own name.
INSTANTIATE_TEST_SUITE_P(, ExtractionOutputEitherTemporary, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST(ExtractionOutput, SkipExistingLeavesWhatIsThereAndWritesTheRest) {
    ThreeRows run;
    run.target.file("CG/LARGE.BMP", "older");
    Watcher watcher(run.target.root());
    ConvertOptions options;
    options.skipExisting = true;

    ConvertAll(run.state, run.catalogue, watcher, options);

    // A skipped row is reported by its full output path and does not raise ConvertedCount, which
    // is why three rows give 2 below.
    EXPECT_THAT(watcher.skippedOutputs, ElementsAre(run.target.path("CG/LARGE.BMP")));
    EXPECT_EQ(run.state.ConvertedCount, 2);
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/LARGE.BMP")),
              std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/Z.BMP")),
              ReadKvxPayload(run.source.path("CG/Z.KVX")));
}

TEST(ExtractionOutput, AnEncoderChoosesTheBytesAndTheExtension) {
    ThreeRows run;
    Watcher watcher(run.target.root());
    ConvertOptions options;
    options.extension = ".PNG";
    std::vector<std::size_t> sizes;
    options.encode = [&](ByteSource& payload, const ConvertOptions::EncodeSink& write) {
        sizes.push_back(payload.size());
        if (sizes.size() == 2)
            throw FileError(FileError::Kind::InvalidImage, "", 0, "refused");
        const uint8_t bytes[2] = {'P', static_cast<uint8_t>(sizes.size())};
        write(bytes, 1); // in two pieces
        write(bytes + 1, 1);
        return uint64_t{2};
    };

    ConvertAll(run.state, run.catalogue, watcher, options);

    EXPECT_EQ(sizes[0], ReadKvxPayload(run.source.path("A.KVX")).size());
    EXPECT_THAT(ListFiles(run.target.root()), ElementsAre("A.PNG", "CG/Z.PNG"));
    EXPECT_EQ(ReadFileBytes(run.target.path("CG/Z.PNG")), std::vector<uint8_t>({'P', 3}));
    ASSERT_EQ(watcher.failures.size(), 1u);
    EXPECT_EQ(watcher.failures[0].path(), run.source.path("CG/LARGE.KVX"));
}

TEST(ExtractionOutput, PrepareTargetFolderSaysWhyAFolderCannotTakeTheOutputs) {
    DiscTree places;
    const std::string readOnly = places.folder("ro");
    places.file("plain", "x");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    // The path in the error tells which step failed. A folder that exists but cannot be used is
    // named as it was given, with its slash; one that could not be made is named without it. So
    // "ro/" fails as "ro/", while "ro/sub/" fails as "ro/sub".
    const struct {
        std::string folder;
        std::string failing; // empty: usable
        int error;
    } cases[] = {
        {places.path("new/deep/"), "", 0},
        {readOnly + "/", readOnly + "/", EACCES},
        {readOnly + "/sub/", readOnly + "/sub", EACCES},
        {places.path("plain/"), places.path("plain/"), ENOTDIR},
        {places.path("plain/sub/"), places.path("plain/sub"), ENOTDIR},
    };
    {
        // Root normally passes permission checks whatever the mode says, so the 0555 folder would
        // accept files. The guard makes the mode count for as long as it lives, hence the inner
        // block.
        const fixtures::PermissionsBindRoot bind;
        if (!bind.ok())
            GTEST_SKIP() << "the read capabilities cannot be dropped here";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.folder);
            if (c.failing.empty()) {
                EXPECT_NO_THROW(PrepareTargetFolder(c.folder));
                continue;
            }
            try {
                PrepareTargetFolder(c.folder);
                // ADD_FAILURE records the error without leaving the test, so the remaining cases
                // still run.
                ADD_FAILURE() << "accepted";
            } catch (const FileError& error) {
                EXPECT_EQ(error.kind(), FileError::Kind::Create);
                EXPECT_EQ(error.path(), c.failing);
                EXPECT_EQ(error.errorNumber(), c.error);
            }
        }
    }
    ::chmod(readOnly.c_str(), 0755);
    // Nothing left behind by the checks.
    EXPECT_THAT(ListFiles(places.root()), ElementsAre("plain"));
    // The missing levels are created by the check and stay; ListFiles does not show them because
    // it gives files only.
    EXPECT_TRUE(std::filesystem::is_directory(places.path("new/deep")));
}

TEST(ExtractionOutput, ATargetThatCannotTakeOutputsFailsOnceBeforeTheFirstRow) {
    const struct {
        const char* label;
        int error;
    } cases[] = {{"read-only", EACCES}, {"a file", ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ThreeRows run;
        std::string target;
        // The expected error also selects the setup: EACCES takes a folder without write
        // permission, ENOTDIR a plain file used as if it were a folder.
        if (c.error == EACCES) {
            target = run.target.folder("ro");
            ASSERT_EQ(::chmod(target.c_str(), 0555), 0);
        } else {
            target = run.target.file("plain", "x");
        }
        run.state.TargetFolder = target + "/";
        Watcher watcher(run.target.root());
        {
            const fixtures::PermissionsBindRoot bind;
            if (!bind.ok())
                GTEST_SKIP() << "the read capabilities cannot be dropped here";
            ConvertAll(run.state, run.catalogue, watcher);
        }
        ::chmod(target.c_str(), 0755);

        // Watcher lets a run go on after a failure, so a check repeated for each row would give
        // three entries here.
        ASSERT_EQ(watcher.failures.size(), 1u);
        EXPECT_EQ(watcher.failures[0].kind(), FileError::Kind::Create);
        EXPECT_EQ(watcher.failures[0].errorNumber(), c.error);
        EXPECT_THAT(watcher.outputs, IsEmpty()); // no row was started
        EXPECT_EQ(run.state.ConvertedCount, 0);
    }
}

struct FolderFailures : ScanObserver {
    void folderFailed(const FileError& error) override { failures.push_back(error); }
    std::vector<FileError> failures;
};

TEST(ExtractionOutput, TheScanReportsAFolderItCannotListAndTheDefaultStaysSilent) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("LOCKED/B.KVX");
    // Mode 0 takes away the right to list the folder, but its name still shows in the parent, so
    // the scan finds LOCKED and then fails to open it.
    ASSERT_EQ(::chmod(source.path("LOCKED").c_str(), 0), 0);
    ConverterState state;
    state.SourceFolder = source.root();
    VectorCatalogue reported, silent;
    FolderFailures observer;
    ScanObserver window;
    {
        const fixtures::PermissionsBindRoot bind;
        if (!bind.ok())
            GTEST_SKIP() << "the read capabilities cannot be dropped here";
        // Both scans read the same tree under the same permissions. Only the observer differs, so
        // equal rows show that reporting a folder does not change what is found.
        StartScan(state, reported, observer);
        EXPECT_NO_THROW(StartScan(state, silent, window));
    }
    ::chmod(source.path("LOCKED").c_str(), 0755);

    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].path(), source.path("LOCKED/"));
    EXPECT_EQ(observer.failures[0].errorNumber(), EACCES);
    EXPECT_EQ(reported.rows, silent.rows);
    // B.KVX is missing because its folder could not be read, while A.KVX beside that folder is
    // still found.
    ASSERT_EQ(silent.rows.size(), 1u);
    EXPECT_EQ(silent.rows[0].fname, "A.KVX");
}

} // namespace
} // namespace kvx
