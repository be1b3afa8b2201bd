// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "CatalogueJob.h"
#include "core/Extraction.h"
#include "core/Scan.h"
#include "fixtures/TreeTest.h"

// The suite asks for more memory than there is: it is linked with the allocator hook of
// fixtures/AllocatorMayFail.cpp.

namespace kvx {
namespace {

using namespace tree_test;

// Copies the characters without a terminating zero, so the result compares equal to the content of
// a file holding just that text.
std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Records what a run reports and can interfere in two places: preview() can refuse a picture, and
// rowFailed() can turn a failed row into the end of the run. Tests set the switches before
// convert(). By default the first failure stops the run, unlike an observer that merely notes it.
struct ConvertRecorder : ConvertObserver {
    // Decides how the run handles the payload: true has it loaded into memory and handed to
    // preview(), false has it streamed, and then preview() gets the dimensions with an empty span.
    bool wantsPayload() const override { return inMemory; }
    void preview(int32_t width, int32_t height, std::span<const uint8_t> payload) override {
        previews.push_back({width, height});
        // The span is copied because the recorder looks at the bytes after the run, when the
        // memory behind it may be gone.
        payloads.emplace_back(payload.begin(), payload.end());
        // Counts down once per preview and throws when it reaches zero. With 2, the first row
        // lowers it to 1 and the second to 0, which throws. Zero from the start never throws, and
        // after the throw it stays at zero, so later rows pass. The call is recorded before the
        // throw.
        if (rejectPreview > 0 && --rejectPreview == 0)
            throw FileError(FileError::Kind::InvalidImage, "", 0, "not a picture");
    }
    void written(const std::string& outputPath, uint64_t bytes) override {
        writtenPaths.push_back(outputPath);
        writtenBytes += bytes;
    }
    void converted(const std::string& fileName) override { convertedNames.push_back(fileName); }
    void progress(const std::string& text) override { progressTexts.push_back(text); }
    // The error is stored first, so it is in failures even when it is thrown on. The exception
    // then leaves ConvertAll and reaches the test, which is how a run is stopped at its first bad
    // row.
    void rowFailed(const FileError& error) override {
        failures.push_back(error);
        if (stopOnFailure)
            throw error;
    }

    bool inMemory = false;
    bool stopOnFailure = true;
    int rejectPreview = 0; // the preview of this row (1-based) throws
    std::vector<std::pair<int32_t, int32_t>> previews;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<std::string> writtenPaths;
    uint64_t writtenBytes = 0;
    std::vector<std::string> convertedNames;
    std::vector<std::string> progressTexts;
    std::vector<FileError> failures;
};

// A catalogue made by hand, converted with the recorder watching.
struct Job : testing_core::CatalogueJob {
    ConvertRecorder recorder;

    void convert(const ConvertOptions& options = {}) {
        ConvertAll(state, catalogue, recorder, options);
    }
};

// Runs each test with the parameter false for streaming and true for the payload in memory. The
// two take different paths through the conversion but must leave the same files and give the same
// errors.
class ExtractionBothWays : public ::testing::TestWithParam<bool> {};

TEST_P(ExtractionBothWays, WritesExactlyThePayloadAtTheRelativePath) {
    Job job;
    job.recorder.inMemory = GetParam();
    // Larger than the streaming buffer, with an odd size, so that it takes several reads.
    const auto packed =
        job.add("CG/EV/", "EV001.KVX", fixtures::MakeKvx({.width = 701, .height = 401}));

    job.convert();

    const std::string output = job.target.root() + "CG/EV/EV001.BMP";
    const std::vector<uint8_t> written = ReadFileBytes(output);
    // The first 12 bytes of a KVX file come before the bitmap and are not part of the output;
    // everything after them is written unchanged.
    EXPECT_EQ(written.size(), packed.size() - 12);
    EXPECT_TRUE(written == KvxPayload(packed));
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("CG/EV/EV001.BMP"));
    // converted() gets the bare file name with its new extension, while written() gets the full
    // output path.
    EXPECT_THAT(job.recorder.convertedNames, ElementsAre("EV001.BMP"));
    EXPECT_THAT(job.recorder.writtenPaths, ElementsAre(output));
    EXPECT_EQ(job.recorder.writtenBytes, packed.size() - 12);
    EXPECT_EQ(job.state.ConvertedCount, 1);
}

TEST_P(ExtractionBothWays, EveryBitmapKindKeepsItsBytesAndDimensions) {
    Job job;
    job.recorder.inMemory = GetParam();
    const std::vector<fixtures::BmpShape> kinds = fixtures::EveryKind();
    std::vector<std::vector<uint8_t>> bitmaps;
    // The index is part of the file name, so bitmap i, preview i and output P<i>.BMP belong
    // together. This relies on the rows being converted in the order they were added.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        bitmaps.push_back(fixtures::MakeBmp(kinds[i]));
        job.add("K/", "P" + std::to_string(i) + ".KVX", fixtures::PackKvx(bitmaps.back()));
    }

    job.convert();

    // Has to stop the test on a mismatch, since the loop below indexes previews and payloads by i.
    ASSERT_EQ(job.recorder.previews.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const fixtures::BmpShape& k = kinds[i];
        SCOPED_TRACE(fixtures::KindName(k));
        EXPECT_TRUE(ReadFileBytes(job.target.root() + "K/P" + std::to_string(i) + ".BMP") ==
                    bitmaps[i]);
        EXPECT_EQ(job.recorder.previews[i].first, k.width);
        // A bitmap stored top-down has a negative height in its header, and preview() passes that
        // sign on: a height of 5 arrives as -5.
        EXPECT_EQ(job.recorder.previews[i].second, k.topDown ? -k.height : k.height);
        if (GetParam())
            EXPECT_TRUE(job.recorder.payloads[i] == bitmaps[i]);
        else
            EXPECT_THAT(job.recorder.payloads[i], IsEmpty());
    }
}

TEST_P(ExtractionBothWays, AnOlderFileIsReplacedWhole) {
    Job job;
    job.recorder.inMemory = GetParam();
    const auto packed = job.add("", "A.KVX", fixtures::MakeKvx());
    // If the new bytes were written over the old ones in place, without cutting the file, a tail
    // of 0xEE would remain and the comparison would fail.
    job.target.file("A.BMP", std::vector<uint8_t>(100000, 0xEE)); // longer than the new one

    job.convert();

    EXPECT_TRUE(ReadFileBytes(job.target.root() + "A.BMP") == KvxPayload(packed));
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("A.BMP"));
}

// The second row is refused by the observer itself. Its exception has to pass through the clean-up
// of the row, receive the path of the source and leave the run, so that the two rows after it are
// never started.
TEST_P(ExtractionBothWays, RejectedPictureStopsTheRunAndLeavesNothingBehind) {
    Job job;
    job.recorder.inMemory = GetParam();
    job.recorder.rejectPreview = 2;
    const auto first = job.add("", "FIRST.KVX", fixtures::MakeKvx());
    job.add("SUB/", "BAD.KVX", fixtures::MakeKvx());
    job.add("SUB/", "NEW.KVX", fixtures::MakeKvx());
    job.add("", "LAST.KVX", fixtures::MakeKvx());
    const std::vector<uint8_t> older = Bytes("an older picture");
    job.target.file("SUB/BAD.BMP", older);

    try {
        job.convert();
        FAIL() << "a rejected picture did not stop the run";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::InvalidImage);
        // The recorder threw with an empty path; the kind and the reason arrive unchanged and only
        // the path is added.
        EXPECT_EQ(error.path(), job.source.root() + "SUB/BAD.KVX");
        EXPECT_EQ(error.reason(), "not a picture");
    }
    // The first file stays, the older file is untouched, no temporary file is left.
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("FIRST.BMP", "SUB/BAD.BMP"));
    EXPECT_TRUE(ReadFileBytes(job.target.root() + "SUB/BAD.BMP") == older);
    // The exception leaves before the progress text of the second row, so only the first row's
    // text is there.
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("1/4"));
    EXPECT_EQ(job.state.ConvertedCount, 1);
}

// Lowers the largest file this process may write to bytes, with SIGXFSZ ignored so that a write
// past it fails with EFBIG; both are put back on destruction. The test that uses it writes no
// other file meanwhile.
class FileSizeLimit {
public:
    // Both old settings are read before the limit is lowered, as the destructor needs them. If any
    // step fails, active_ stays false and the test can tell that no limit is in force.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        // The default action of SIGXFSZ ends the process, which would take down the whole test
        // program instead of giving the write an error.
        ignore.sa_handler = SIG_IGN;
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0 ||
            ::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0)
            return;
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process
        // may raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    // A copy would put the old settings back when it is destroyed, perhaps while the first object
    // still needs the limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
    bool active_ = false;
};

TEST_P(ExtractionBothWays, AFailedWriteNamesTheOutputAndLeavesTheOlderFileAlone) {
    Job job;
    job.recorder.inMemory = GetParam();
    const auto small = job.add("", "SMALL.KVX", fixtures::MakeKvx());
    // Several times the streaming buffer, and past the limit below at the first write.
    job.add("SUB/", "BIG.KVX", fixtures::MakeKvx({.width = 701, .height = 401}));
    job.add("", "LAST.KVX", fixtures::MakeKvx());
    const std::vector<uint8_t> older = Bytes("an older picture");
    job.target.file("SUB/BIG.BMP", older);
    constexpr rlim_t kLimit = 64 * 1024;
    ASSERT_LT(small.size(), kLimit);

    // The results are carried out of the block so that the checks below, which may write reports,
    // run with the old limit back in place.
    bool limited = false;
    std::vector<FileError> errors;
    {
        FileSizeLimit limit(kLimit);
        limited = limit.active();
        try {
            job.convert();
        } catch (const FileError& error) {
            errors.push_back(error);
        }
    }

    ASSERT_TRUE(limited);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind(), FileError::Kind::Write);
    // A failed write names the output and not the source, and it gives the final name even though
    // the bytes were going to a temporary.
    EXPECT_EQ(errors[0].path(), job.target.root() + "SUB/BIG.BMP");
    EXPECT_EQ(errors[0].errorNumber(), EFBIG);
    // The row before is whole, the older file untouched, no temporary left, the run stopped.
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("SMALL.BMP", "SUB/BIG.BMP"));
    EXPECT_TRUE(ReadFileBytes(job.target.root() + "SMALL.BMP") == KvxPayload(small));
    EXPECT_TRUE(ReadFileBytes(job.target.root() + "SUB/BIG.BMP") == older);
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("1/3"));
    EXPECT_THAT(job.recorder.writtenPaths, ElementsAre(job.target.root() + "SMALL.BMP"));
}

INSTANTIATE_TEST_SUITE_P(, ExtractionBothWays, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "Streamed"; });

// The cases differ in the lowest bit of the mask: 1 and 3 have it and write files, while 0, 2 and
// 0xFE lack it and write none. A row that is passed over still gives a progress text, so three
// rows give three texts. The text is ConvertedCount, a slash and PlannedCount.
TEST(Extraction, MaskAndProgressTexts) {
    const struct {
        int32_t mask;
        bool imageBoxChecked; // PlannedCount is ImageCount, or 0 when the box is cleared
        std::vector<std::string> progress;
        std::size_t files;
    } cases[] = {
        {1, true, {"1/3", "2/3", "3/3"}, 3},    {3, true, {"1/3", "2/3", "3/3"}, 3},
        {0, false, {"0/0", "0/0", "0/0"}, 0},   {2, false, {"0/0", "0/0", "0/0"}, 0},
        {0xFE, true, {"0/3", "0/3", "0/3"}, 0}, // back on the confirm page: 0/n, still no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        Job job;
        for (const char* name : {"A.KVX", "B.KVX", "C.KVX"})
            job.add("", name, fixtures::MakeKvx());
        job.state.ConvertMask = c.mask;
        // PlannedCount is set after the rows are added, because it depends on ImageCount, which
        // has to cover all three by then.
        job.state.PlannedCount = c.imageBoxChecked ? job.state.ImageCount : 0;

        job.convert();

        EXPECT_EQ(job.recorder.progressTexts, c.progress);
        EXPECT_EQ(ListFiles(job.target.root()).size(), c.files);
        EXPECT_EQ(job.state.ConvertedCount, static_cast<int32_t>(c.files));
    }
}

TEST(Extraction, OnlyTheChosenRowsAreWrittenAndEveryRowReportsProgress) {
    const struct {
        std::vector<std::size_t> unchosen;
        std::vector<std::string> files;
        std::vector<std::string> progress;
    } cases[] = {
        {{}, {"A.BMP", "B.BMP", "C.BMP"}, {"1/3", "2/3", "3/3"}}, // all chosen: as without one
        {{1}, {"A.BMP", "C.BMP"}, {"1/2", "1/2", "2/2"}},
        {{0, 2}, {"B.BMP"}, {"0/1", "1/1", "1/1"}},
        {{0, 1, 2}, {}, {"0/0", "0/0", "0/0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unchosen.size());
        Job job;
        std::vector<std::vector<uint8_t>> packed;
        for (const char* name : {"A.KVX", "B.KVX", "C.KVX"})
            packed.push_back(
                job.add("", name, fixtures::MakeKvx({.width = 3 + int(packed.size())})));
        RowSelection selection;
        for (const std::size_t row : c.unchosen)
            selection.set(row, false);
        job.state.PlannedCount = static_cast<int32_t>(selection.chosenCount(3));
        ConvertOptions options;
        options.selection = &selection;

        job.convert(options);

        EXPECT_EQ(ListFiles(job.target.root()), c.files);
        EXPECT_EQ(job.recorder.progressTexts, c.progress);
        for (std::size_t row = 0; row < 3; ++row) {
            if (selection.chosen(row)) {
                EXPECT_TRUE(ReadFileBytes(job.target.path(std::string(1, char('A' + row)) +
                                                          ".BMP")) == KvxPayload(packed[row]));
            }
        }
    }
}

TEST(Extraction, ASelectionCountsItsChoiceAsRowsComeAndGo) {
    RowSelection selection;
    EXPECT_TRUE(selection.allChosen());
    EXPECT_EQ(selection.chosenCount(4), 4u); // rows beyond it are chosen
    selection.set(1, false);
    selection.set(1, false); // twice is once
    selection.set(3, false);
    EXPECT_FALSE(selection.chosen(1));
    EXPECT_TRUE(selection.chosen(2));
    EXPECT_EQ(selection.chosenCount(4), 2u);
    EXPECT_EQ(selection.chosenCount(2), 1u);
    selection.resize(2); // row 3 goes, with its choice
    EXPECT_EQ(selection.chosenCount(4), 3u);
    selection.resize(4);
    EXPECT_TRUE(selection.chosen(3));
    selection.chooseAll();
    EXPECT_TRUE(selection.allChosen());
    EXPECT_TRUE(selection.chosen(1));
}

TEST(Extraction, OnlyImageRowsAreConverted) {
    Job job;
    // One source file serves all five rows. It exists and is valid, so a row that is not converted
    // was passed over for its type alone.
    job.source.kvx("X.KVX");
    for (const char* type : {"1", "2", "3", "01", ""})
        job.addRow("", "X.KVX", type);
    job.state.ConvertMask = 3;

    job.convert();

    // The type is compared as text: "01" is not taken for "1", and an empty type is not an image.
    // The first row brings the count to 1 and the other four leave it there, yet each reports
    // "1/5".
    EXPECT_EQ(job.state.ConvertedCount, 1);
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("1/5", "1/5", "1/5", "1/5", "1/5"));
}

TEST(Extraction, ConvertedCountGoesOnFromWhereItStands) {
    Job job;
    job.add("", "A.KVX", fixtures::MakeKvx());
    // The run adds to the counter and neither resets it nor holds it to the planned number: 5 and
    // one row give 6, shown as "6/1".
    job.state.ConvertedCount = 5;
    job.convert();
    EXPECT_EQ(job.state.ConvertedCount, 6);
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("6/1"));
}

// ImageCount and the number of rows both bound the run. Two rows with a count of 1 convert only A;
// one row with a count of 3 converts A and ends without an error.
TEST(Extraction, RowsAreCountedOnceFromTheCountersAtTheStart) {
    Job job;
    job.add("", "A.KVX", fixtures::MakeKvx());
    job.add("", "B.KVX", fixtures::MakeKvx());
    job.state.ImageCount = 1; // the catalogue holds one row more than the counters say
    job.convert();
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("A.BMP"));

    Job fewer;
    fewer.add("", "A.KVX", fixtures::MakeKvx());
    fewer.state.ImageCount = 3; // more than there are rows: no row is made up
    fewer.convert();
    EXPECT_THAT(ListFiles(fewer.target.root()), ElementsAre("A.BMP"));
}

TEST(Extraction, OutputThatCannotBeCreatedStopsTheRunAndKeepsEarlierFiles) {
    Job job;
    job.add("", "FIRST.KVX", fixtures::MakeKvx());
    job.add("CG/EV/", "EV001.KVX", fixtures::MakeKvx());
    // A plain file takes the name CG, so making CG/EV below it fails with ENOTDIR. FIRST goes
    // straight into the target and is finished before that.
    job.target.file("CG", "a file where the folder should be");

    try {
        job.convert();
        FAIL() << "the run went on";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Create);
        // The folder that could not be made, with its own reason.
        EXPECT_EQ(error.path(), job.target.root() + "CG/EV");
        EXPECT_EQ(error.errorNumber(), ENOTDIR);
    }
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("CG", "FIRST.BMP"));
}

// Sizes 0 and 10 end inside the 12 bytes before the bitmap. With 13 and 14 only 1 or 2 bytes of
// the bitmap are left, and with 65 there are 65 - 12 = 53, one short of the 54 that a bitmap's
// file header (14) and info header (40) take together.
TEST(Extraction, SourceThatShrankOrVanishedGivesAClearError) {
    const struct {
        const char* label;
        long size; // -1: the file is gone
        FileError::Kind kind;
    } cases[] = {
        {"gone", -1, FileError::Kind::Open},          {"empty", 0, FileError::Kind::Truncated},
        {"10 bytes", 10, FileError::Kind::Truncated}, {"13 bytes", 13, FileError::Kind::Truncated},
        {"14 bytes", 14, FileError::Kind::Truncated}, {"65 bytes", 65, FileError::Kind::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool inMemory : {false, true}) {
            Job job;
            job.recorder.inMemory = inMemory;
            const std::string source = job.source.root() + "SUB/S.KVX";
            // The row is added with a whole file, which is then cut or removed, so the catalogue
            // still describes what the file was before.
            job.add("SUB/", "S.KVX", fixtures::MakeKvx());
            if (c.size < 0)
                ::unlink(source.c_str());
            else
                ASSERT_EQ(::truncate(source.c_str(), c.size), 0);

            // The inner handler checks the fields and throws again, so EXPECT_THROW also catches a
            // run that ends without any error.
            EXPECT_THROW(
                {
                    try {
                        job.convert();
                    } catch (const FileError& error) {
                        EXPECT_EQ(error.kind(), c.kind);
                        EXPECT_EQ(error.path(), source);
                        EXPECT_FALSE(error.reason().empty());
                        throw;
                    }
                },
                FileError);
            EXPECT_THAT(ListFiles(job.target.root()), IsEmpty());
        }
    }
}

TEST(Extraction, AnObserverThatGoesOnGetsEveryOtherRow) {
    Job job;
    job.recorder.stopOnFailure = false;
    job.add("", "A.KVX", fixtures::MakeKvx());
    // Adds the row alone, without a file behind it, so opening the source fails.
    job.addRow("", "MISSING.KVX");
    job.add("", "C.KVX", fixtures::MakeKvx());

    job.convert();

    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("A.BMP", "C.BMP"));
    ASSERT_EQ(job.recorder.failures.size(), 1u);
    EXPECT_EQ(job.recorder.failures[0].kind(), FileError::Kind::Open);
    EXPECT_EQ(job.recorder.failures[0].path(), job.source.root() + "MISSING.KVX");
    // A failed row still reports progress, with the count unchanged: 1 after A, still 1 after the
    // missing file, then 2 after C.
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("1/3", "1/3", "2/3"));
}

// Whether this machine would hand out size bytes in one piece (some allow any amount and fail
// only when the pages are touched); where it would, a failed allocation cannot be provoked.
bool GrantsAtOnce(uint64_t size) {
    // The pages are reserved but never touched, so asking for a huge size uses no real memory even
    // where it is granted.
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    ::munmap(block, size);
    return true;
}

// The row has to fail on the allocation and not on its headers, so a real picture is stretched to
// 2^40 bytes. The payload is then 2^40 - 12 = 1,099,511,627,764 bytes, a number that also appears
// in the expected reason.
TEST(Extraction, APayloadTooLargeForMemoryFailsItsRowAndTheRunGoesOn) {
    constexpr off_t kHugeFile = off_t{1} << 40; // sparse: a picture's headers, then a hole
    constexpr uint64_t kPayload = kHugeFile - 12;
    if (GrantsAtOnce(kPayload))
        GTEST_SKIP() << "this machine hands out " << kPayload << " bytes at once";
    Job job;
    // Needed for this test: only the in-memory way asks for the whole payload as one block.
    job.recorder.inMemory = true;
    job.recorder.stopOnFailure = false;
    job.add("", "A.KVX", fixtures::MakeKvx());
    const std::string huge = job.source.root() + "SUB/HUGE.KVX";
    job.add("SUB/", "HUGE.KVX", fixtures::MakeKvx());
    // Lengthening a file with truncate adds a hole that reads as zeros and normally takes no disk
    // space. The headers at the start stay as they were.
    if (::truncate(huge.c_str(), kHugeFile) != 0)
        GTEST_SKIP() << "the temporary folder's file system holds no file that long";
    job.add("SUB/", "C.KVX", fixtures::MakeKvx());
    job.target.file("SUB/HUGE.BMP", "an older picture");

    job.convert();

    ASSERT_EQ(job.recorder.failures.size(), 1u);
    const FileError& error = job.recorder.failures[0];
    // Running out of memory is reported like a failed read of the source, with ENOMEM as its
    // number, so the observer can handle it as it does other bad rows.
    EXPECT_EQ(error.kind(), FileError::Kind::Read);
    EXPECT_EQ(error.path(), huge);
    EXPECT_EQ(error.errorNumber(), ENOMEM);
    EXPECT_EQ(error.reason(), "not enough memory for " + std::to_string(kPayload) + " bytes");
    EXPECT_THAT(ListFiles(job.target.root()), ElementsAre("A.BMP", "SUB/C.BMP", "SUB/HUGE.BMP"));
    EXPECT_TRUE(ReadFileBytes(job.target.root() + "SUB/HUGE.BMP") == Bytes("an older picture"));
    EXPECT_THAT(job.recorder.progressTexts, ElementsAre("1/3", "1/3", "2/3"));
    // The huge row failed before its preview, so only A and C were shown.
    EXPECT_EQ(job.recorder.previews.size(), 2u);
}

TEST(Extraction, StructureCheckRefusesABadBitmapBeforeAnythingIsWritten) {
    Job job;
    std::vector<uint8_t> bad = fixtures::MakeKvx({.width = 4, .height = 4, .bitCount = 24});
    // The bitmap starts at offset 12 and its bits-per-pixel field lies 28 bytes into it, so the
    // two bytes at offset 40 are overwritten. Everything else in the file stays valid, which
    // leaves the bit depth as the only thing to refuse.
    fixtures::PutLe16(bad, 12 + 28, 7); // seven bits per pixel
    job.add("BAD/", "B.KVX", bad);

    ConvertOptions options;
    options.checkStructure = true;
    try {
        job.convert(options);
        FAIL() << "a malformed bitmap was accepted";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::InvalidImage);
        EXPECT_EQ(error.path(), job.source.root() + "BAD/B.KVX");
        EXPECT_NE(error.reason().find("bit depth"), std::string::npos) << error.reason();
    }
    EXPECT_THAT(ListFiles(job.target.root()), IsEmpty());
    // The structure is checked before the observer sees the picture, so a refused bitmap gives no
    // preview.
    EXPECT_THAT(job.recorder.previews, IsEmpty());
}

TEST(Extraction, FinishedFileGetsTheModeOfAnyNewFile) {
    // The mask belongs to the whole process, so it is put back right after the run, before any
    // assertion can leave the test early. A new file normally asks for 0666, and 0666 without the
    // bits of 027 is 0640.
    const mode_t previous = ::umask(027);
    Job job;
    job.add("", "A.KVX", fixtures::MakeKvx());
    job.convert();
    ::umask(previous);

    struct stat st;
    ASSERT_EQ(::stat((job.target.root() + "A.BMP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Joins the two halves: the scan fills the catalogue and ImageCount, and the conversion works from
// them. The plain base observers are used, so this also shows that a run needs nothing from its
// observer.
TEST(Extraction, ScanThenConvertRoundTripsAWholeTree) {
    DiscTree source;
    const auto ev = fixtures::MakeKvx({.width = 40, .height = 30, .bitCount = 8, .rle8 = true});
    const auto bak = fixtures::MakeKvx({.width = 9, .height = 9, .bitCount = 4});
    source.file("CG/EV/EV001.KVX", ev);
    source.file("SYS/A.KVX.BAK", bak);
    // Has .KVX in its name but no picture inside, and gives no output, while A.KVX.BAK does give
    // one. The name alone therefore does not decide.
    source.file("DATA/NOTES.KVX.TXT", "not a picture, but long enough to be read");
    DiscTree target;
    ConverterState state;
    state.SourceFolder = source.root();
    // OUT does not exist yet, so the run has to create it along with the folders below it.
    state.TargetFolder = target.root() + "OUT/";
    VectorCatalogue catalogue;
    ScanObserver scanObserver;
    StartScan(state, catalogue, scanObserver);
    // The scan sets ImageCount, so this must come after it; PlannedCount provides the number after
    // the slash in the progress text.
    state.PlannedCount = state.ImageCount;
    ConvertObserver convertObserver;

    ConvertAll(state, catalogue, convertObserver);

    // Only the last extension is replaced, so A.KVX.BAK becomes A.KVX.BMP, and the folders of the
    // source are repeated below OUT.
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("OUT/CG/EV/EV001.BMP", "OUT/SYS/A.KVX.BMP"));
    EXPECT_TRUE(ReadFileBytes(target.root() + "OUT/CG/EV/EV001.BMP") == KvxPayload(ev));
    EXPECT_TRUE(ReadFileBytes(target.root() + "OUT/SYS/A.KVX.BMP") == KvxPayload(bak));
}

} // namespace
} // namespace kvx
