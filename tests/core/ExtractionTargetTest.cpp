// SPDX-License-Identifier: GPL-3.0-or-later
// Where the outputs go: never over a file the picture is read from, whichever way an output's
// name leads to it, and at any depth below the target.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueJob.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "core/UniqueFd.h"
#include "fixtures/DiscImages.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;

struct Recorder : ConvertObserver {
    void skipped(const std::string& output) override { skippedOutputs.push_back(output); }
    void rowFailed(const FileError& error) override { failures.push_back(error); }
    std::vector<std::string> skippedOutputs;
    std::vector<FileError> failures;
};

// A packed image whose output would be its own name or lead to it, beside one that is safe: the
// first fails with the output named, its file stays byte for byte, the second is written.
TEST(ExtractionTarget, AnOutputNeverTakesThePlaceOfThePackedFileItComesFrom) {
    struct Way {
        const char* name;
        const char* packed; // the packed file in CG/
        const char* output; // its output's name
        bool skipExisting;
        // Arranges the target; returns the target folder to use.
        std::function<std::string(testing_core::CatalogueJob&)> arrange;
    };
    const auto sameFolder = [](testing_core::CatalogueJob& job) { return job.source.root(); };
    const Way ways[] = {
        {"target is the source", "SELF.KVX.BMP", "SELF.KVX.BMP", false, sameFolder},
        {"target is the source, -n", "SELF.KVX.BMP", "SELF.KVX.BMP", true, sameFolder},
        {"a hard link under the output's name", "A.KVX", "A.BMP", false,
         [](testing_core::CatalogueJob& job) {
             job.target.folder("CG");
             EXPECT_EQ(
                 ::link(job.source.path("CG/A.KVX").c_str(), job.target.path("CG/A.BMP").c_str()),
                 0);
             return job.target.root();
         }},
        {"a link under the output's name", "A.KVX", "A.BMP", false,
         [](testing_core::CatalogueJob& job) {
             job.target.link("CG/A.BMP", job.source.path("CG/A.KVX"));
             return job.target.root();
         }},
        {"a linked folder of the target leading into the source", "SELF.KVX.BMP", "SELF.KVX.BMP",
         false,
         [](testing_core::CatalogueJob& job) {
             job.target.link("CG", job.source.path("CG"));
             return job.target.root();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        testing_core::CatalogueJob job;
        const std::vector<uint8_t> packed =
            job.add("CG/", way.packed, fixtures::MakeKvx({.width = 5, .height = 3}));
        job.add("CG/", "OK.KVX", fixtures::MakeKvx({.width = 2, .height = 2}));
        job.state.TargetFolder = way.arrange(job);
        ConvertOptions options;
        options.skipExisting = way.skipExisting;
        Recorder recorder;

        ConvertAll(job.state, job.catalogue, recorder, options);

        ASSERT_EQ(recorder.failures.size(), 1u);
        const FileError& error = recorder.failures[0];
        EXPECT_EQ(error.kind(), FileError::Kind::Create);
        EXPECT_EQ(error.path(), job.state.TargetFolder + "CG/" + way.output);
        EXPECT_THAT(error.reason(), HasSubstr("read from"));
        EXPECT_EQ(ReadFileBytes(job.source.path(std::string("CG/") + way.packed)), packed);
        EXPECT_THAT(recorder.skippedOutputs, IsEmpty());
        EXPECT_EQ(job.state.ConvertedCount, 1);
        EXPECT_EQ(ReadFileBytes(job.state.TargetFolder + "CG/OK.BMP"),
                  ReadKvxPayload(job.source.path("CG/OK.KVX")));
    }
}

// A file of an output's name that is some other file is replaced, as before; -n leaves it.
TEST(ExtractionTarget, AnotherFileUnderTheOutputsNameIsStillReplaced) {
    for (const bool skipExisting : {false, true}) {
        SCOPED_TRACE(skipExisting ? "-n" : "replacing");
        testing_core::CatalogueJob job;
        job.add("CG/", "A.KVX", fixtures::MakeKvx({.width = 5, .height = 3}));
        job.source.file("CG/COPY.KVX", ReadFileBytes(job.source.path("CG/A.KVX")));
        job.target.folder("CG");
        // A hard link to another copy of the same bytes: the same content, not the same file.
        ASSERT_EQ(
            ::link(job.source.path("CG/COPY.KVX").c_str(), job.target.path("CG/A.BMP").c_str()), 0);
        ConvertOptions options;
        options.skipExisting = skipExisting;
        Recorder recorder;

        ConvertAll(job.state, job.catalogue, recorder, options);

        EXPECT_THAT(recorder.failures, IsEmpty());
        EXPECT_EQ(recorder.skippedOutputs.size(), skipExisting ? 1u : 0u);
        EXPECT_EQ(ReadFileBytes(job.target.path("CG/A.BMP")),
                  skipExisting ? ReadFileBytes(job.source.path("CG/A.KVX"))
                               : ReadKvxPayload(job.source.path("CG/A.KVX")));
        EXPECT_EQ(ReadFileBytes(job.source.path("CG/COPY.KVX")),
                  ReadFileBytes(job.source.path("CG/A.KVX")));
    }
}

// A disc image named like an output of its own contents, converted into its own folder: the
// image is the file every picture is read from, and stays whole.
TEST(ExtractionTarget, AnOutputNeverTakesThePlaceOfTheDiscImageItIsReadFrom) {
    DiscTree tree;
    tree.kvx("DISC.KVX", {.width = 6, .height = 4});
    tree.kvx("CG/OTHER.KVX", {.width = 3, .height = 3});
    DiscTree place;
    const std::string image = place.path("DISC.BMP");
    fixtures::MakeIso(tree.root(), image, {"-R"});
    const std::vector<uint8_t> before = ReadFileBytes(image);

    ConverterState state;
    state.SourceFolder = image + "/";
    state.TargetFolder = place.root();
    VectorCatalogue catalogue;
    catalogue.append({"DISC", "DISC.KVX", "", "1"});
    catalogue.append({"OTHER", "OTHER.KVX", "CG/", "1"});
    state.ImageCount = state.PlannedCount = 2;
    Recorder recorder;

    ConvertAll(state, catalogue, recorder);

    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].path(), image);
    EXPECT_EQ(ReadFileBytes(image), before);
    EXPECT_EQ(ReadFileBytes(place.path("CG/OTHER.BMP")), ReadKvxPayload(tree.path("CG/OTHER.KVX")));
}

// A chain of folders whose path is longer than the system takes in one piece.
constexpr int kDeepLevels = 40;
const std::string kLongName(120, 'd');

std::string DeepRelative() {
    std::string path;
    for (int i = 0; i < kDeepLevels; ++i)
        path += kLongName + "/";
    return path;
}

TEST(ExtractionTarget, OutputsArePutAtAnyDepth) {
    testing_core::CatalogueJob job;
    job.add("", "TOP.KVX", fixtures::MakeKvx({.width = 4, .height = 2}));
    job.add("CG/EV/", "EV001.KVX",
            fixtures::MakeKvx({.width = 300, .height = 300, .bitCount = 24}));
    const std::string deep = DeepRelative();
    job.state.TargetFolder = job.target.root() + deep;
    ASSERT_GT(job.state.TargetFolder.size() + std::string("CG/EV/EV001.BMP").size(),
              std::size_t{PATH_MAX});
    Recorder recorder;

    ConvertAll(job.state, job.catalogue, recorder);

    EXPECT_THAT(recorder.failures, IsEmpty());
    EXPECT_EQ(job.state.ConvertedCount, 2);
    EXPECT_EQ(fixtures::ReadFileBelow(job.target.root(), deep + "TOP.BMP"),
              ReadKvxPayload(job.source.path("TOP.KVX")));
    EXPECT_EQ(fixtures::ReadFileBelow(job.target.root(), deep + "CG/EV/EV001.BMP"),
              ReadKvxPayload(job.source.path("CG/EV/EV001.KVX")));

    // Found again as existing at that depth: -n leaves both.
    ConvertOptions resume;
    resume.skipExisting = true;
    ConvertAll(job.state, job.catalogue, recorder, resume);
    EXPECT_THAT(recorder.failures, IsEmpty());
    EXPECT_EQ(recorder.skippedOutputs.size(), 2u);
}

} // namespace
} // namespace kvx
