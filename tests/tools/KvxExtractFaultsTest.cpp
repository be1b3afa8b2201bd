// SPDX-License-Identifier: GPL-3.0-or-later
// kvxextract's answers to what goes wrong: signals, unreadable folders, colliding names, targets
// that cannot be written, and names and paths that are long or strange.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/Permissions.h"
#include "fixtures/TreeTest.h"
#include "kvxextract/ExtractTool.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;
using ::testing::UnorderedElementsAre;

// How far the child has written the output it holds open in folder, or -1 when it holds none:
// the position of a write descriptor pointing into folder.
long long WritePositionIn(pid_t pid, const std::string& folder) {
    // Linux lists a process's open descriptors here, one symbolic link for each, pointing to the
    // open file's path.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir)
        return -1;
    long long position = -1;
    while (const dirent* entry = ::readdir(dir)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + entry->d_name).c_str(), target, sizeof target - 1);
        // The entries "." and ".." are not links, so readlink fails on them. A descriptor closed
        // since the folder was read fails as well, and both are passed over.
        if (n <= 0)
            continue;
        const std::string where(target, static_cast<std::size_t>(n));
        // This is a plain prefix test, so folder has to be absolute and should end in "/";
        // otherwise a sibling whose name starts the same way would match too.
        if (!where.starts_with(folder))
            continue;
        // The file holds a key and a number on each of its first lines, such as "pos: 1048576", so
        // reading pairs is enough. The loop ends at the first pair that does not parse.
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string key;
        long long value = 0;
        while (info >> key >> value) {
            // With several files open in folder the furthest position counts. A file just opened
            // gives 0, which the caller can tell from -1 for none.
            if (key == "pos:")
                position = std::max(position, value);
        }
    }
    ::closedir(dir);
    return position;
}

TEST(KvxExtractFaults, ASignalInTheMiddleOfALargePictureLeavesNoFileButExactOutputs) {
    // The cast comes before the shift because 4 << 30 is 4,294,967,296, which does not fit a
    // 32-bit int.
    constexpr off_t kLarge = off_t{4} << 30; // sparse: a picture's headers, then a hole
    const struct {
        int signal;
        // The codes follow the shell's custom of 128 plus the signal number: SIGINT is 2 and gives
        // 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129. SIGKILL cannot be caught,
        // so there the process has no chance to choose a code.
        int code; // the exit status; -1: killed by the signal, no summary
    } cases[] = {
        {SIGINT, 130},
        {SIGTERM, 143},
        {SIGHUP, 129},
        {SIGKILL, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        DiscTree source;
        source.kvx("A.KVX");
        source.kvx("CG/B.KVX", {.width = 9, .height = 5, .seed = 3});
        const std::string large = source.kvx("CG/LARGE.KVX");
        // Growing a real packed picture keeps its headers in front, so it still counts among the
        // four found. The gigabytes behind them keep the child busy long enough for the signal to
        // land in the middle.
        ASSERT_EQ(::truncate(large.c_str(), kLarge), 0);
        source.kvx("CG/Z.KVX", {.width = 7, .height = 2, .seed = 5});
        DiscTree target;

        testing_tool::Child child({source.root(), target.root()});
        // Wait until the large picture is being written: the child holds a file in the target
        // open and is more than a megabyte into it (every other picture is far smaller).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The deadline keeps a child that has ended, or never opens an output, from holding the
        // test forever.
        while (WritePositionIn(child.pid(), target.root()) < (1 << 20) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The loop may have ended by the deadline instead, so the position is read again before
        // the signal goes out.
        ASSERT_GE(WritePositionIn(child.pid(), target.root()), 1 << 20) << "never got there";
        ASSERT_EQ(::kill(child.pid(), c.signal), 0);
        std::string out, err;
        const int status = child.wait(out, err);

        if (c.code < 0) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            // A caught signal must end in an ordinary exit with a summary. Dying of the signal
            // would show as WIFSIGNALED and fail here.
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code) << err;
            // sigabbrev_np gives the name without its prefix, "INT" for SIGINT, so the text looked
            // for is "stopped by SIGINT".
            EXPECT_THAT(err, HasSubstr(std::string("stopped by SIG") + sigabbrev_np(c.signal)));
            EXPECT_THAT(out, HasSubstr("found 4 packed images"));
            EXPECT_THAT(out, HasSubstr("wrote "));
        }
        // Whatever was written is whole and exact; the large picture left nothing at all, not
        // even a hidden temporary.
        for (const std::string& written : ListFiles(target.root())) {
            SCOPED_TRACE(written);
            ASSERT_THAT(written, ::testing::AnyOf("A.BMP", "CG/B.BMP", "CG/Z.BMP"));
            const std::string packed =
                source.root() + written.substr(0, written.size() - 4) + ".KVX";
            EXPECT_EQ(ReadFileBytes(target.root() + written), ReadKvxPayload(packed));
        }
    }
}

// Whether the process has a handler of its own for signal (its SigCgt mask in /proc).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key, value;
    while (status >> key) {
        if (key == "SigCgt:") {
            status >> value;
            // Signal n is bit n - 1 of the hexadecimal mask. SIGINT is 2, so a mask of 4002 is
            // shifted right by one to 2001, whose lowest bit is set: the signal is caught.
            return (std::stoull(value, nullptr, 16) >> (signal - 1) & 1) != 0;
        }
        // Other lines can hold several words, so the rest of the line is dropped to make the next
        // read start at a key.
        std::getline(status, value);
    }
    // Reached when the process is gone and its status file cannot be opened, or when no such line
    // is found. The caller then goes on polling until its deadline.
    return false;
}

// The signal must arrive in a narrow window: after the handlers are set, and before 100 folders of
// 200 files have been searched.
TEST(KvxExtractFaults, ASignalDuringTheSearchStopsBeforeTheTargetIsMade) {
    DiscTree source;
    source.kvx("A.KVX");
    // Enough entries that the search lasts far longer than it takes to send a signal.
    for (int folder = 0; folder < 100; ++folder) {
        const std::string path = source.folder("F" + std::to_string(folder)) + "/";
        for (int file = 0; file < 200; ++file) {
            const int fd = ::open((path + std::to_string(file) + ".TXT").c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ::close(fd);
        }
    }
    DiscTree places;

    // OUT is just a name at this point. The folder is not there, so finding it afterwards would
    // mean the tool had made it.
    testing_tool::Child child({source.root(), places.path("OUT")});
    // The handlers are set just before the search starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A signal sent before the handler is in place would kill the child by default, and it would
    // leave neither the exit code 130 nor a summary.
    while (!Catches(child.pid(), SIGINT) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    std::string out, err;
    const int status = child.wait(out, err);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_THAT(err, HasSubstr("stopped by SIGINT"));
    EXPECT_THAT(out, HasSubstr("wrote 0 files"));
    EXPECT_FALSE(std::filesystem::exists(places.path("OUT")));
}

TEST(KvxExtractFaults, AFolderThatCannotBeListedIsReportedAndTheRestIsWritten) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/LOCKED/HIDDEN.KVX");
    source.kvx("CG/OPEN/B.KVX");
    const std::string locked = source.path("CG/LOCKED");
    // Mode 0 takes away both listing and entering, so the picture inside can be neither found nor
    // counted.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    DiscTree target;
    // Declared outside the block so that the result outlives the guard, and the checks and the
    // chmod run with the usual rights again.
    ToolRun run;
    {
        // Root ignores permission bits. The guard makes them count for the run below, and where
        // that is not possible the test is skipped, as it would show nothing.
        const fixtures::PermissionsBindRoot bind;
        if (!bind.ok())
            GTEST_SKIP() << "the read capabilities cannot be dropped here";
        run = Extract({source.root(), target.root()});
    }
    ::chmod(locked.c_str(), 0755);

    EXPECT_EQ(run.code, tool::kExitFailures);
    EXPECT_THAT(run.err, HasSubstr("kvxextract: cannot open '" + locked +
                                   "/': Permission denied; the folder is not searched\n"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "CG/OPEN/B.BMP"));
    // The locked folder's picture is missing from the count because it was not seen; the folder
    // itself makes up the one failure.
    EXPECT_THAT(run.out, HasSubstr("found 2 packed images"));
    EXPECT_THAT(run.out, HasSubstr("1 failed"));
}

// Needs a file system that tells upper from lower case, or the names of a case would fall together
// into one file.
TEST(KvxExtractFaults, PackedImagesThatMakeOneOutputNameWriteTheFirstAndReportTheRest) {
    const struct {
        std::vector<std::string> names;
        // The output name drops the last four characters and adds ".BMP". For "X.KVX1" that leaves
        // "X." and gives "X..BMP", the same as for "X.KVX2".
        std::string output;
    } cases[] = {
        {{"A.KVX", "A.kvx"}, "A.BMP"},
        {{"X.KVX1", "X.KVX2"}, "X..BMP"},
        {{"SUB/P.KVX", "SUB/P.kvx", "SUB/P.Kvx"}, "SUB/P.BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        DiscTree source;
        // The seed grows by 40 with each name (40, 80, 120), so the pictures differ and the bytes
        // written show which source they came from.
        uint32_t seed = 0;
        for (const std::string& name : c.names)
            source.kvx(name, {.width = 5, .height = 3, .seed = seed += 40});
        source.kvx("OTHER.KVX");
        DiscTree target;

        const ToolRun run = Extract({"--json", source.root(), target.root()});

        EXPECT_EQ(run.code, tool::kExitFailures);
        EXPECT_THAT(ListFiles(target.root()), UnorderedElementsAre(c.output, "OTHER.BMP"));
        // The one written is the one no failure names; each other one is named with it.
        std::vector<std::string> refused;
        std::string kept;
        for (const std::string& name : c.names) {
            const std::string path = source.root() + name;
            // Such a row, with 0 bytes and the shared output name, marks a source that was turned
            // away. The test learns from these rows which one was kept and does not assume an
            // order.
            if (run.out.find("\"source\":\"" + path + "\",\"output\":\"" + target.root() +
                             c.output + "\",\"bytes\":0,\"status\":\"failed\"") !=
                std::string::npos)
                refused.push_back(path);
            else
                kept = path;
        }
        // Exactly one source must be left over. If all were refused, kept would be empty and the
        // comparisons below would mean nothing.
        ASSERT_EQ(refused.size(), c.names.size() - 1);
        EXPECT_EQ(ReadFileBytes(target.root() + c.output), ReadKvxPayload(kept));
        for (const std::string& path : refused)
            EXPECT_THAT(run.err,
                        HasSubstr("kvxextract: '" + path +
                                  "' is not written: it would "
                                  "make '" +
                                  target.root() + c.output + "' as '" + kept + "' does\n"));
    }
}

// The cases cover a folder without write permission, one and two levels to be made below it, and a
// plain file as the target or on the way to it.
TEST(KvxExtractFaults, ATargetThatCannotBeWrittenIsRefusedBeforeAnythingWithItsOwnReason) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/B.KVX");
    DiscTree places;
    // Mode 0555 still allows listing and entering, so the refusal has to come from trying to
    // write.
    const std::string readOnly = places.folder("ro");
    places.file("plain", "x");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    const struct {
        std::string target;
        std::string says;
    } cases[] = {
        {readOnly, "cannot use the target folder '" + readOnly + "': Permission denied"},
        {readOnly + "/out", "cannot use the target folder '" + readOnly + "/out': cannot create '" +
                                readOnly + "/out': Permission denied"},
        {readOnly + "/new/deep/", "cannot use the target folder '" + readOnly +
                                      "/new/deep/': cannot create '" + readOnly +
                                      "/new': Permission denied"},
        {places.path("plain"),
         "cannot use the target folder '" + places.path("plain") + "': Not a directory"},
        {places.path("plain/OUT"),
         "cannot use the target folder '" + places.path("plain/OUT") + "': Not a directory"},
    };
    {
        const fixtures::PermissionsBindRoot bind;
        if (!bind.ok())
            GTEST_SKIP() << "the read capabilities cannot be dropped here";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            const ToolRun run = Extract({source.root(), c.target});
            EXPECT_EQ(run.code, tool::kExitUsage);
            EXPECT_THAT(run.err, HasSubstr("kvxextract: " + c.says + "\n"));
            // Found before the search, so there is one line and no row's error.
            EXPECT_EQ(testing_tool::Lines(run.err).size(), 1u) << run.err;
            EXPECT_THAT(run.out, IsEmpty());
        }
    }
    ::chmod(readOnly.c_str(), 0755);
    // The one file left is the one placed here, so the checks of the target left no trial file
    // behind.
    EXPECT_THAT(ListFiles(places.root()), ElementsAre("plain"));
}

TEST(KvxExtractFaults, AFolderThatCannotBeMadeFailsItsRowsWithTheFoldersOwnReason) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/EV/B.KVX");
    DiscTree target;
    // A plain file takes the name CG, so CG/EV cannot be made and the picture below it has nowhere
    // to go. A.KVX needs no folder and is still written.
    target.file("CG", "a file where the folder should be");

    const ToolRun run = Extract({source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    EXPECT_THAT(run.err, HasSubstr("kvxextract: cannot create '" + target.root() +
                                   "CG/EV': Not a directory\n"));
    // The cause is what must be reported, not the later error of opening an output whose folder
    // does not exist.
    EXPECT_THAT(run.err, Not(HasSubstr("No such file")));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "CG"));
}

// A packed image named SELF.KVX.BMP makes the output SELF.KVX.BMP: with the target the source,
// its own name. It is reported, kept byte for byte, and the rest is written.
TEST(KvxExtractFaults, APictureWhoseOutputIsItselfIsReportedAndLeftAsItIs) {
    for (const std::string option : {"", "-n", "--json"}) {
        SCOPED_TRACE(option);
        DiscTree source;
        const std::vector<uint8_t> self = fixtures::MakeKvx({.width = 7, .height = 5});
        source.file("CG/SELF.KVX.BMP", self);
        source.kvx("CG/A.KVX");
        // Dropping the last four characters of SELF.KVX.BMP and adding ".BMP" gives the same name
        // again, and the target is the source folder, so reading and writing would meet in one
        // file.
        const std::string output = source.path("CG/SELF.KVX.BMP");

        const ToolRun run = Extract(WithOption(option, {source.root(), source.root()}));

        // This holds for -n as well: the output exists, but it is the source itself, so it counts
        // as a failure and not as a picture already done.
        EXPECT_EQ(run.code, tool::kExitFailures) << run.err;
        EXPECT_THAT(run.err, HasSubstr("kvxextract: cannot create '" + output +
                                       "': it is the file the picture is read from, which is "
                                       "left as it is\n"));
        EXPECT_EQ(ReadFileBytes(output), self);
        EXPECT_EQ(ReadFileBytes(source.path("CG/A.BMP")), ReadKvxPayload(source.path("CG/A.KVX")));
        if (option == "--json") {
            EXPECT_THAT(run.out, HasSubstr("\"output\":\"" + output +
                                           "\",\"bytes\":0,"
                                           "\"status\":\"failed\""));
            EXPECT_THAT(run.out, HasSubstr("\"written\":1,\"skipped\":0,\"failed\":1"));
        }
    }
}

// A named pipe (or another file that is neither folder nor image) given as the source, or on the
// way to it, is named with what it is, not as a folder that cannot be listed.
TEST(KvxExtractFaults, ASourceThatIsANamedPipeIsSaidToBeOne) {
    DiscTree places;
    const std::string fifo = places.path("PIPE.iso");
    // A plain open of a pipe for reading waits for a writer, and none comes here. A tool that
    // opened its source before looking at its type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{fifo, places.path("OUT")},
         "'" + fifo +
             "': a named pipe (FIFO), not a folder or a disc "
             "image file\n"},
        {{"--dry-run", fifo},
         "'" + fifo +
             "': a named pipe (FIFO), not a folder or a disc "
             "image file\n"},
        {{"--dry-run", fifo + "/CG"},
         "'" + fifo + "/CG': '" + fifo +
             "': a named pipe (FIFO), not a folder or a disc image "
             "file\n"},
        {{"--dry-run", "/dev/null"}, "a character device, not a folder or a disc image file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun run = Extract(c.args);
        EXPECT_EQ(run.code, tool::kExitUsage);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        // The system's own answer for a path that goes through a pipe is "Not a directory", which
        // would hide what the thing really is.
        EXPECT_THAT(run.err, Not(HasSubstr("Not a directory")));
    }
    EXPECT_THAT(ListFiles(places.root()), ElementsAre("PIPE.iso"));
}

// A target deeper than the system takes as one path: every output is written below it.
TEST(KvxExtractFaults, OutputsArePutBelowATargetOfAnyLength) {
    DiscTree source;
    source.kvx("TOP.KVX");
    source.kvx("CG/EV/EV001.KVX", {.width = 200, .height = 100, .bitCount = 24});
    DiscTree places;
    // Forty steps of 121 bytes make 4,840, more than Linux's PATH_MAX of 4,096, while each step of
    // 120 characters stays within the usual 255 for one name. So the length of the whole path is
    // the sole obstacle.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += std::string(120, 'd') + "/";
    const std::string target = places.root() + deep + "OUT";
    ASSERT_GT(target.size(), std::size_t{PATH_MAX});

    const ToolRun run = Extract({"--json", source.root(), target});

    EXPECT_EQ(run.code, tool::kExitOk) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\"written\":2,"));
    // The whole path is too long for one open, so the result is read from the root with the deep
    // part given separately.
    EXPECT_EQ(fixtures::ReadFileBelow(places.root(), deep + "OUT/TOP.BMP"),
              ReadKvxPayload(source.path("TOP.KVX")));
    EXPECT_EQ(fixtures::ReadFileBelow(places.root(), deep + "OUT/CG/EV/EV001.BMP"),
              ReadKvxPayload(source.path("CG/EV/EV001.KVX")));
}

TEST(KvxExtractFaults, FolderArgumentsArePosixPathsWithoutDriveOrUncForms) {
    for (const std::string name : {"x:", "C:\\OUT", "\\\\server\\share", "x:\\"}) {
        SCOPED_TRACE(name);
        DiscTree source;
        source.kvx("CG/A.KVX");
        DiscTree work;
        // Given a null buffer, getcwd allocates the string itself, so it has to be freed below.
        char* const previous = ::getcwd(nullptr, 0);
        // The names are relative, so they are resolved against the current folder. It is moved to
        // work for the run and put back before the checks.
        ASSERT_EQ(::chdir(work.root().c_str()), 0);
        const ToolRun run = Extract({source.root(), name});
        EXPECT_EQ(::chdir(previous), 0);
        std::free(previous);

        EXPECT_EQ(run.code, tool::kExitOk) << run.err;
        // Colons and backslashes are ordinary characters in a POSIX name: "C:\OUT" must become one
        // folder of exactly that name in work.
        EXPECT_THAT(ListFiles(work.root()), ElementsAre(name + "/CG/A.BMP"));
    }
}

TEST(KvxExtractFaults, TheTargetIsNotMadeWhenThereIsNothingToWrite) {
    DiscTree source;
    source.file("README.TXT", "no pictures here");
    // The name has the right ending but the content does not, so it is not taken for a picture and
    // the run still ends well.
    source.file("FAKE.KVX", "not a packed image at all");
    DiscTree places;
    const struct {
        std::string source;
        int code;
    } cases[] = {
        {source.root(), tool::kExitOk},
        {places.path("missing"), tool::kExitUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const ToolRun run = Extract({c.source, places.path("OUT/DEEP")});
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_THAT(ListFiles(places.root()), IsEmpty());
        // Neither level of OUT/DEEP may exist. This is checked apart from the file listing, so
        // that an empty folder would be noticed too.
        EXPECT_FALSE(std::filesystem::exists(places.path("OUT")));
    }
}

TEST(KvxExtractFaults, AReplacedOutputKeepsItsPermissionBits) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("B.KVX");
    DiscTree target;
    const std::string old = target.file("A.BMP", "older");
    // 0604 differs from the 0644 a new file gets under the mask below and from a private 0600, so
    // finding it afterwards shows that the old bits were carried over.
    ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
    // A fixed mask makes the mode of the new file predictable: 0666 without 022 is 0644. The old
    // mask comes back right after the run.
    const mode_t mask = ::umask(022);

    const ToolRun run = Extract({source.root(), target.root()});
    ::umask(mask);

    EXPECT_EQ(run.code, tool::kExitOk) << run.err;
    struct stat replaced, fresh;
    ASSERT_EQ(::stat(old.c_str(), &replaced), 0);
    ASSERT_EQ(::stat(target.path("B.BMP").c_str(), &fresh), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0604u);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFileBytes(old), ReadKvxPayload(source.path("A.KVX")));
}

// Makes a chain of folders below root whose full path is longer than the system's limit, and
// removes it again. Each step is made relative to the one before, as the scan walks it.
class DeepChain {
public:
    DeepChain(const std::string& root, int depth) : root_(root) {
        const std::string step(200, 'd');
        // fd stays on the deepest folder made so far. The parent is closed once the child is open,
        // so a chain of any depth needs no more than two descriptors at a time.
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            ::mkdirat(fd, step.c_str(), 0755);
            const int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            relative_ += step + "/";
        }
        // The link has a picture's name and points to nothing, so the search finds it but opening
        // it fails with "No such file or directory".
        EXPECT_EQ(::symlinkat("nowhere", fd, "BROKEN.KVX"), 0);
        ::close(fd);
    }
    ~DeepChain() { Remove(::open(root_.c_str(), O_RDONLY | O_DIRECTORY), std::string(200, 'd')); }
    const std::string& relative() const { return relative_; }

private:
    // Takes over fd and closes it. It goes down until there is no further step, removes the link
    // there, and removes each folder on the way back up, since a folder must be empty before it
    // can go.
    static void Remove(int fd, const std::string& step) {
        const int sub = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
        if (sub >= 0) {
            Remove(sub, step);
            ::unlinkat(fd, step.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, "BROKEN.KVX", 0);
        }
        ::close(fd);
    }

    std::string root_;
    // The chain's path below root, ending in "/", so that a file name can be put straight after it
    // in an expected message.
    std::string relative_;
};

TEST(KvxExtractFaults, ErrorTextsAreNeverCut) {
    DiscTree source;
    source.kvx("A.KVX");
    // Declared after source and so destroyed before it: the chain is taken away while its root is
    // still there.
    const DeepChain deep(source.root(), 30); // 6,000 bytes of path
    DiscTree target;

    const ToolRun run = Extract({source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    // This one path is longer than PATH_MAX, so a message built in a buffer of that size would
    // lose its end, and with it the file name and the reason.
    EXPECT_THAT(run.err, HasSubstr("kvxextract: cannot open '" + source.root() + deep.relative() +
                                   "BROKEN.KVX': No such file or directory\n"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP"));
}

TEST(KvxExtractFaults, VerifyDecodesPicturesOverQtsDefaultLimitThatThePlainRunWrites) {
    // 8000 x 6000 at 24 bits: 144 MB of pixels in the file, 192 MB once decoded, over Qt's
    // default of 128 MB and well inside what the structural check allows.
    constexpr int32_t kWidth = 8000, kHeight = 6000;
    // A tiny bitmap supplies well-formed headers. The 14 bytes of file header and 40 of info
    // header are kept, and the sizes in them are then rewritten for the large picture.
    std::vector<uint8_t> head = fixtures::MakeBmp({.width = 4, .height = 1});
    head.resize(54);
    // Rows are padded to multiples of four bytes. 8000 * 3 = 24,000 is one already, so no padding
    // has to be added and the total is 144,000,054 bytes.
    const uint32_t rowBytes = kWidth * 3;
    const uint32_t total = 54 + rowBytes * kHeight;
    // The four offsets patched here are the file size (2), the width (18), the height (22) and the
    // size of the pixel data (34).
    fixtures::PutLe32(head, 2, total);
    fixtures::PutLe32(head, 18, kWidth);
    fixtures::PutLe32(head, 22, kHeight);
    fixtures::PutLe32(head, 34, rowBytes * kHeight);
    DiscTree source;
    const std::string big = source.file("BIG.KVX", fixtures::PackKvx(head));
    ASSERT_EQ(::truncate(big.c_str(), 12 + total), 0); // the pixels: zeros, black
    DiscTree target;

    const ToolRun run = Extract({"--verify", source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitOk) << run.err;
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("BIG.BMP"));
}

} // namespace
} // namespace kvx

namespace kvx {
namespace {

// Pictures any size the format allows are byte copies like any other; a run-length stream cut
// short is refused with its reason, and the run goes on.
TEST(KvxExtractFaults, PicturesOfAnyValidSizeAreWrittenAndCutRunLengthDataIsRefused) {
    DiscTree source;
    // At 24 bits a row one pixel wide takes 3 bytes and one of padding, so the 100,000 rows test
    // the padding as well as the height.
    const std::vector<uint8_t> strip =
        fixtures::MakeBmp({.width = 1, .height = 100000, .bitCount = 24});
    const std::vector<uint8_t> wide = fixtures::MakeBmp({.width = 70000, .height = 1});
    std::vector<uint8_t> cut =
        fixtures::MakeBmp({.width = 31, .height = 6, .bitCount = 8, .rle8 = true});
    cut.resize(cut.size() - 7); // inside the last rows' commands
    // 14 + 40 + 1024 is what precedes the pixel data: the two headers and a palette of 256 entries
    // of four bytes. Both size fields are made to match the shortened file, so the cut can be
    // noticed only by following the run-length commands.
    fixtures::PutLe32(cut, 34, static_cast<uint32_t>(cut.size() - (14 + 40 + 1024)));
    fixtures::PutLe32(cut, 2, static_cast<uint32_t>(cut.size()));
    source.file("STRIP.KVX", fixtures::PackKvx(strip));
    source.file("WIDE.KVX", fixtures::PackKvx(wide));
    source.file("CUT.KVX", fixtures::PackKvx(cut));
    DiscTree target;

    const ToolRun run = Extract({source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    EXPECT_THAT(run.err, HasSubstr("CUT.KVX' is not a valid bitmap: the run-length pixel data "
                                   "is cut short"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("STRIP.BMP", "WIDE.BMP"));
    // Compared inside EXPECT_TRUE so that a difference does not print hundreds of thousands of
    // bytes.
    EXPECT_TRUE(ReadFileBytes(target.path("STRIP.BMP")) == strip);
    EXPECT_TRUE(ReadFileBytes(target.path("WIDE.BMP")) == wide);
}

} // namespace
} // namespace kvx
