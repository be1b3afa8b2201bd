// SPDX-License-Identifier: GPL-3.0-or-later
// The scan that reads ahead on a thread of its own: its observer hears exactly what a scan
// reading between the reports tells, on the caller's thread; the reader keeps to its bound; an
// observer that throws, or a reader that fails, ends the scan cleanly.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Scan.h"
#include "core/SourceTree.h"
#include "fixtures/DiscImages.h"
#include "fixtures/Permissions.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using ::testing::Contains;
using ::testing::StartsWith;

constexpr std::size_t kWalkBetweenReports = 0;

// A source that counts the entries its folders have listed, and can break down with an error
// that is no FileError after a number of them (as a failed allocation would).
class CountingSource final : public SourceTree {
public:
    explicit CountingSource(std::unique_ptr<SourceTree> inner) : inner_(std::move(inner)) {}

    std::unique_ptr<SourceFolder> openFolder(const std::string& relativePath) override {
        return std::make_unique<Folder>(*this, inner_->openFolder(relativePath));
    }
    std::unique_ptr<SourceFile> openFile(const std::string& relativePath,
                                         const std::string& name) override {
        return inner_->openFile(relativePath, name);
    }

    std::atomic<std::size_t> listed{0};
    std::size_t failAfter = SIZE_MAX;
    std::chrono::milliseconds delay{0}; // for each entry, as a slow disc takes

private:
    class Folder final : public SourceFolder {
    public:
        Folder(CountingSource& source, std::unique_ptr<SourceFolder> inner)
            : source_(source), inner_(std::move(inner)) {}
        std::pair<uint64_t, uint64_t> identity() const override { return inner_->identity(); }
        bool next(SourceEntry& entry) override {
            if (source_.listed.load() >= source_.failAfter)
                throw std::runtime_error("the reader broke down");
            std::this_thread::sleep_for(source_.delay);
            if (!inner_->next(entry))
                return false;
            source_.listed += 1;
            return true;
        }
        std::unique_ptr<SourceFolder> openFolder(const SourceEntry& entry) override {
            return std::make_unique<Folder>(source_, inner_->openFolder(entry));
        }
        HeadBytes readHead(const SourceEntry& entry, std::span<uint8_t> into) override {
            return inner_->readHead(entry, into);
        }

    private:
        CountingSource& source_;
        std::unique_ptr<SourceFolder> inner_;
    };

    std::unique_ptr<SourceTree> inner_;
};

// Every report with what it carries, and whether each came on the thread that started the scan.
struct Transcript : ScanObserver {
    void fileVisited(const std::string& name) override { add("file " + name); }
    void imageFound(const std::string& name) override { add("image " + name); }
    void entryDone(const ConverterState& state) override {
        add("done " + std::to_string(state.ImageCount) + " " + std::to_string(state.ImageBytes));
    }
    void candidateFailed(const FileError& error) override {
        add("candidate failed " + error.path() + " " + error.reason());
    }
    void folderFailed(const FileError& error) override { add("folder failed " + error.path()); }

    void add(std::string line) {
        if (std::this_thread::get_id() != caller)
            offThread += 1;
        lines.push_back(std::move(line));
    }

    std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> lines;
    int offThread = 0;
};

struct Heard {
    std::vector<std::string> lines;
    std::vector<CatalogueRow> rows;
    int offThread = 0;
};

Heard ScanWith(const std::string& source, std::size_t readAhead) {
    ConverterState state;
    state.SourceFolder = source;
    VectorCatalogue catalogue;
    Transcript transcript;
    const std::unique_ptr<SourceTree> tree = OpenSource(source);
    StartScan(state, catalogue, transcript, *tree, {.readAhead = readAhead});
    return {transcript.lines, catalogue.rows, transcript.offThread};
}

// Many entries, packed images among them, a candidate that cannot be opened, a link back up and
// a dot folder.
void FillTree(DiscTree& disc) {
    for (int folder = 0; folder < 6; ++folder) {
        for (int i = 0; i < 40; ++i) {
            const std::string name = "D" + std::to_string(folder) + "/F" + std::to_string(i);
            if (i % 7 == 0)
                disc.kvx(name + ".KVX", {.width = 2 + i, .height = 3});
            else
                disc.file(name + ".DAT", "data");
        }
    }
    disc.link("D2/BROKEN.KVX", "nowhere");
    disc.link("D3/SUB/loop", "../..");
    disc.kvx("D3/SUB/DEEP.KVX");
    disc.kvx(".cache/HIDDEN.KVX");
}

TEST(ScanReadAhead, TheObserverHearsWhatAScanReadingBetweenTheReportsTells) {
    // A folder tree with a folder that cannot be listed, and a damaged disc image: a folder
    // record that leads back to the root, one past the image's end, a file past the end.
    DiscTree disc;
    FillTree(disc);
    disc.kvx("LOCKED/L.KVX");
    DiscTree imageSource;
    imageSource.kvx("A.KVX", {.seed = 1});
    imageSource.kvx("LOOP/B.KVX", {.seed = 2});
    imageSource.kvx("AWAY/C.KVX", {.seed = 3});
    imageSource.kvx("GONE/FAR.KVX", {.seed = 4});
    for (int i = 0; i < 30; ++i)
        imageSource.file("MANY/F" + std::to_string(i) + ".DAT", "data");
    DiscTree work;
    const std::string image = work.path("damaged.iso");
    fixtures::MakeIso(imageSource.root(), image, {"--norock"});
    std::vector<uint8_t> bytes = ReadFileBytes(image);
    const uint32_t root = bytes[16 * 2048 + 156 + 2] | bytes[16 * 2048 + 156 + 3] << 8;
    fixtures::SetRecordExtent(bytes, "LOOP", root);
    fixtures::SetRecordExtent(bytes, "AWAY", 0x00FFFFFF);
    fixtures::SetRecordExtent(bytes, "FAR.KVX;1", 0x00FFFFFF);
    fixtures::WriteFileBytes(image, bytes);

    const fixtures::PermissionsBindRoot bind;
    ASSERT_TRUE(bind.ok());
    std::filesystem::permissions(disc.path("LOCKED"), std::filesystem::perms::none);

    const struct {
        std::string source;
        std::vector<std::string> mustHear; // what shows the fixture does what it is for
    } sources[] = {
        {disc.root(),
         {"folder failed " + disc.path("LOCKED/"), "candidate failed " + disc.path("D2/BROKEN.KVX"),
          "image DEEP.KVX"}},
        {image + "/",
         {"candidate failed " + image + "/AWAY/", "candidate failed " + image + "/GONE/FAR.KVX",
          "image A.KVX"}},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.source);
        const Heard between = ScanWith(source.source, kWalkBetweenReports);
        for (const std::string& line : source.mustHear)
            EXPECT_THAT(between.lines, Contains(StartsWith(line)));
        for (const std::size_t readAhead :
             {std::size_t{1}, std::size_t{3}, std::size_t{64}, ScanOptions::kReadAhead}) {
            SCOPED_TRACE(readAhead);
            const Heard ahead = ScanWith(source.source, readAhead);
            EXPECT_EQ(ahead.lines, between.lines);
            EXPECT_EQ(ahead.rows, between.rows);
            EXPECT_EQ(ahead.offThread, 0) << "reports made on the reader's thread";
        }
    }
    std::filesystem::permissions(disc.path("LOCKED"), std::filesystem::perms::owner_all);
}

// Blocks the scan's first report until the reader has listed enough entries (or a long while
// has passed), so that the reader runs into its bound.
struct HoldsTheFirstReport : ScanObserver {
    explicit HoldsTheFirstReport(const CountingSource& source, std::size_t wanted)
        : source(source), wanted(wanted) {}

    void fileVisited(const std::string& name) override {
        hold();
        names.push_back(name);
    }
    void entryDone(const ConverterState&) override { hold(); }

    void hold() {
        if (held)
            return;
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (source.listed.load() < wanted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        listedWhenFull = source.listed.load();
        // A reader that kept no bound would go on listing now.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        listedAfterAWhile = source.listed.load();
    }

    const CountingSource& source;
    const std::size_t wanted;
    bool held = false;
    std::size_t listedWhenFull = 0;
    std::size_t listedAfterAWhile = 0;
    std::vector<std::string> names;
};

TEST(ScanReadAhead, TheReaderRunsAheadAsFarAsItsBoundAndNoFurther) {
    // One folder of plain files: each is two reports (the file, then its entry's end), and
    // "." and ".." are one each.
    DiscTree disc;
    const int files = 5000;
    for (int i = 0; i < files; ++i)
        disc.file("F" + std::to_string(10000 + i) + ".DAT");
    for (const std::size_t readAhead :
         {std::size_t{1}, std::size_t{7}, std::size_t{256}, ScanOptions::kReadAhead}) {
        SCOPED_TRACE(readAhead);
        ASSERT_LT(readAhead / 2 + 4, std::size_t{files}); // a bound the reader can reach
        CountingSource source(OpenFolderSource(disc.root()));
        // The reader fills its bound with the reports of about readAhead / 2 entries (the first
        // handful it may hand over early, while the scan waits for its first report).
        HoldsTheFirstReport observer(source, readAhead * 7 / 16);
        ConverterState state;
        VectorCatalogue catalogue;
        StartScan(state, catalogue, observer, source, {.readAhead = readAhead});

        EXPECT_GE(observer.listedWhenFull, readAhead * 7 / 16);
        EXPECT_LE(observer.listedAfterAWhile, readAhead / 2 + 4);
        // The scan went on to the end once the observer let it.
        EXPECT_EQ(observer.names.size(), std::size_t{files});
        EXPECT_EQ(source.listed.load(), std::size_t{files} + 2);
    }
}

// From a slow source the observer hears each entry soon after it was read, not when the reader
// has a batch's worth: the window stays as lively as when it reads between the reports.
TEST(ScanReadAhead, FromASlowSourceTheReportsComeAsTheEntriesAreRead) {
    DiscTree disc;
    const std::size_t files = 40;
    for (std::size_t i = 0; i < files; ++i)
        disc.file("F" + std::to_string(100 + i) + ".DAT");
    CountingSource source(OpenFolderSource(disc.root()));
    source.delay = std::chrono::milliseconds(5);
    struct FirstReport : ScanObserver {
        explicit FirstReport(const CountingSource& source) : source(source) {}
        void entryDone(const ConverterState&) override {
            if (listedThen == 0)
                listedThen = source.listed.load();
        }
        const CountingSource& source;
        std::size_t listedThen = 0;
    } observer(source);
    ConverterState state;
    VectorCatalogue catalogue;
    StartScan(state, catalogue, observer, source, {.readAhead = ScanOptions::kReadAhead});
    // 200 ms of reading in all; the first report came while most of it was still to do.
    EXPECT_GE(observer.listedThen, 1u);
    EXPECT_LT(observer.listedThen, files / 2);
    EXPECT_EQ(source.listed.load(), files + 2);
}

struct ObserverGaveUp {};

// Throws at the report given, the count-th time it comes.
struct GivesUp : ScanObserver {
    enum class At { File, Done, Failure };
    GivesUp(At at, int count) : at(at), count(count) {}

    void fileVisited(const std::string&) override { maybe(At::File); }
    void entryDone(const ConverterState&) override { maybe(At::Done); }
    void candidateFailed(const FileError& error) override {
        if (at == At::Failure)
            count = 0;
        throw error; // as the window does
    }
    void maybe(At here) {
        heard += 1;
        if (here == at && --count == 0)
            throw ObserverGaveUp{};
    }

    At at;
    int count;
    int heard = 0;
};

TEST(ScanReadAhead, AnObserverThatThrowsEndsTheScanAndStopsTheReader) {
    DiscTree disc;
    const std::size_t files = 9000;
    for (std::size_t i = 0; i < files; ++i)
        disc.file("BIG/F" + std::to_string(10000 + i) + ".DAT");
    disc.kvx("BIG/F10500.KVX");
    disc.link("BIG/F13000.KVX", "nowhere"); // a candidate that cannot be opened

    const struct {
        GivesUp::At at;
        int count;
    } cases[] = {{GivesUp::At::File, 1},
                 {GivesUp::At::File, 100},
                 {GivesUp::At::Done, 2000},
                 {GivesUp::At::Failure, 1}};
    for (const auto& c : cases) {
        for (const std::size_t readAhead :
             {std::size_t{1}, std::size_t{7}, std::size_t{256}, ScanOptions::kReadAhead}) {
            SCOPED_TRACE(testing::Message() << int(c.at) << " " << c.count << " " << readAhead);
            auto source = std::make_unique<CountingSource>(OpenFolderSource(disc.root()));
            GivesUp observer(c.at, c.count);
            ConverterState state;
            VectorCatalogue catalogue;
            const auto scan = [&] {
                StartScan(state, catalogue, observer, *source, {.readAhead = readAhead});
            };
            if (c.at == GivesUp::At::Failure)
                EXPECT_THROW(scan(), FileError);
            else
                EXPECT_THROW(scan(), ObserverGaveUp);
            // Nothing reads on once the scan is over, and the source can go at once.
            const std::size_t listed = source->listed.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(source->listed.load(), listed);
            if (c.at != GivesUp::At::Failure) { // the failing one may come last
                EXPECT_LT(listed, files);
            }
            source.reset();
            EXPECT_EQ(observer.count, 0);
        }
    }
}

TEST(ScanReadAhead, AReaderErrorComesAfterTheReportsBeforeIt) {
    DiscTree disc;
    FillTree(disc);
    for (const std::size_t failAfter : {std::size_t{0}, std::size_t{1}, std::size_t{57}}) {
        std::vector<std::string> heard[2];
        std::size_t index = 0;
        for (const std::size_t readAhead : {kWalkBetweenReports, std::size_t{16}}) {
            SCOPED_TRACE(testing::Message() << failAfter << " " << readAhead);
            CountingSource source(OpenFolderSource(disc.root()));
            source.failAfter = failAfter;
            ConverterState state;
            VectorCatalogue catalogue;
            Transcript transcript;
            try {
                StartScan(state, catalogue, transcript, source, {.readAhead = readAhead});
                ADD_FAILURE() << "the reader's error was lost";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "the reader broke down");
            }
            EXPECT_EQ(transcript.offThread, 0);
            heard[index++] = transcript.lines;
        }
        EXPECT_EQ(heard[1], heard[0]);
    }
}

} // namespace
} // namespace kvx
