// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "core/BmpCheck.h"
#include "core/BmpReader.h"
#include "core/PathWalk.h"
#include "core/SourceTree.h"
#include "core/UniqueFd.h"
#include "disc/Intl.h"

namespace kvx {

namespace {

constexpr uint64_t kHeaderBytes = 12;
// The file header and the 40-byte info header the preview's width and height come from.
constexpr uint64_t kPayloadHeadBytes = 14 + 40;
constexpr std::size_t kCopyBufferBytes = 512 * 1024;

[[noreturn]] void Fail(FileError::Kind kind, const std::string& path, int error) {
    throw FileError(kind, path, error, std::strerror(error));
}

std::string ToHex(unsigned value) {
    char digits[2 * sizeof value + 1];
    std::snprintf(digits, sizeof digits, "%x", value);
    return digits;
}

int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

void WriteAll(int fd, const uint8_t* from, uint64_t size, const std::string& path) {
    uint64_t done = 0;
    while (done < size) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(size - done, 1 << 30));
        const ssize_t n = ::write(fd, from + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(FileError::Kind::Write, path, errno);
        }
        done += static_cast<uint64_t>(n);
    }
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

// A page-aligned block of at least size bytes, or null when there is not that much memory. The
// alignment is not cosmetic: copying the file's pages into a buffer that starts a few bytes into
// a page measured up to twice as slow.
AlignedBytes TryAllocatePages(uint64_t size) {
    constexpr std::size_t page = 4096;
    if (size > std::numeric_limits<std::size_t>::max() - page)
        return nullptr;
    const auto rounded =
        static_cast<std::size_t>((std::max<uint64_t>(size, 1) + page - 1) / page * page);
    return AlignedBytes(static_cast<uint8_t*>(std::aligned_alloc(page, rounded)));
}

AlignedBytes AllocatePages(uint64_t size) {
    AlignedBytes bytes = TryAllocatePages(size);
    if (!bytes)
        throw std::bad_alloc();
    return bytes;
}

// The whole payload of a packed file, for a preview that wants it in memory. A payload larger
// than the memory there is (a sparse file can be a terabyte long on a small disc) fails its row
// as a read that cannot be done, and the run goes on where the observer lets it.
AlignedBytes AllocatePayload(uint64_t size, const std::string& source) {
    AlignedBytes bytes = TryAllocatePages(size);
    if (!bytes) {
        char reason[256]; // a translation takes up to three bytes a character
        std::snprintf(reason, sizeof reason, _("not enough memory for %llu bytes"),
                      static_cast<unsigned long long>(size));
        throw FileError(FileError::Kind::Read, source, ENOMEM, reason);
    }
    return bytes;
}

// Thrown between two pieces of a copy when the observer asks the run to stop; unwinding removes
// the current row's temporary output.
struct StopRun {};

void CheckStop(const ConvertObserver& observer) {
    if (observer.stopRequested())
        throw StopRun{};
}

// The pipe the kernel copies through: one per run, as large as the system lets a process make
// one. Measured on ext4 against cp -r of the same tree (whose copy_file_range moves whole,
// aligned pages): the payload starts 12 bytes into its file, so no page of it lines up with the
// output's, and copy_file_range, which splices through a pipe of its own of 16 pages, took 1.3
// times as long as cp; the same splice through a pipe of a megabyte kept pace with cp, ahead of a
// copy through a buffer in this process (1.1 times).
class SplicePipe {
public:
    // False when no pipe can be had; the copy then goes through the buffer.
    bool open() {
        if (read_)
            return true;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read_.reset(ends[0]);
        write_.reset(ends[1]);
        // Refused beyond the user's share of pipe memory: the pipe keeps its default size.
        ::fcntl(write_.get(), F_SETPIPE_SZ, kLargestPipe);
        const int size = ::fcntl(write_.get(), F_GETPIPE_SZ);
        capacity_ = size > 0 ? static_cast<std::size_t>(size) : 4096;
        return true;
    }
    // Forgets a pipe that may still hold bytes of a copy that failed.
    void discard() {
        read_.reset();
        write_.reset();
    }
    int readEnd() const { return read_.get(); }
    int writeEnd() const { return write_.get(); }
    std::size_t capacity() const { return capacity_; }

private:
    static constexpr int kLargestPipe = 1 << 20;
    UniqueFd read_;
    UniqueFd write_;
    std::size_t capacity_ = 0;
};

// Whether a failed splice says only that these files cannot be spliced (a file system without
// it): the bytes are then copied through the buffer. Any other failure is left to the buffered
// copy to name, since only it tells the reading side's error from the writing side's.
bool SpliceRefused(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF ||
           error == EXDEV;
}

// Moves the n bytes in the pipe to the end of out: by the kernel, or, where out's file system
// takes no splice, read back out of the pipe and written. Returns false when nothing went wrong
// but splice was refused (so later pieces use the buffer).
bool DrainPipe(SplicePipe& pipe, std::size_t n, int out, std::span<uint8_t> buffer,
               const std::string& output) {
    bool spliced = true;
    while (n > 0) {
        if (spliced) {
            const ssize_t moved = ::splice(pipe.readEnd(), nullptr, out, nullptr, n, SPLICE_F_MOVE);
            if (moved > 0) {
                n -= static_cast<std::size_t>(moved);
                continue;
            }
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved == 0 || !SpliceRefused(errno))
                Fail(FileError::Kind::Write, output, moved == 0 ? EIO : errno);
            spliced = false;
        }
        const ssize_t got = ::read(pipe.readEnd(), buffer.data(), std::min(n, buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            Fail(FileError::Kind::Write, output, got == 0 ? EIO : errno);
        WriteAll(out, buffer.data(), static_cast<uint64_t>(got), output);
        n -= static_cast<std::size_t>(got);
    }
    return spliced;
}

// Copies size bytes from offset of in to the current end of out, in pieces, asking the observer
// between them. Where the file lies as one run of an open file (a packed file, a file of a
// 2048-byte-sector image) the kernel moves the bytes from that descriptor through the pipe (no
// pass through this process); elsewhere, or where a file system refuses, through buffer, which
// is small enough to stay in the processor's cache and bounds the memory whatever the picture's
// size.
void StreamRange(SourceFile& in, uint64_t offset, uint64_t size, int out, std::span<uint8_t> buffer,
                 SplicePipe& pipe, const std::string& output, ConvertObserver& observer,
                 uint64_t doneBefore, uint64_t total) {
    std::optional<StoredRun> run = in.storedRun();
    if (run && !pipe.open())
        run.reset();
    uint64_t done = 0;
    while (done < size) {
        CheckStop(observer);
        if (run) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<uint64_t>(size - done, pipe.capacity()));
            auto from = static_cast<loff_t>(run->offset + offset + done);
            const ssize_t n =
                ::splice(run->fd, &from, pipe.writeEnd(), nullptr, piece, SPLICE_F_MOVE);
            if (n > 0) {
                try {
                    if (!DrainPipe(pipe, static_cast<std::size_t>(n), out, buffer, output))
                        run.reset();
                } catch (...) {
                    pipe.discard();
                    throw;
                }
                done += static_cast<uint64_t>(n);
                observer.copied(doneBefore + done, total);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Refused, or the file ended early or could not be read: the same piece through the
            // buffer, which fails with the reading side's reason where there is one.
            run.reset();
        }
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(size - done, buffer.size()));
        in.readAt(offset + done, buffer.data(), chunk);
        WriteAll(out, buffer.data(), chunk, output);
        done += chunk;
        observer.copied(doneBefore + done, total);
    }
}

// A folder of the target that cannot be opened or made: the folder's own reason (a read-only
// medium, no permission, a full disc, a file in the way), not the "No such file or directory"
// that creating a file in it would give afterwards. failed is relative to the target folder.
[[noreturn]] void FailFolder(const std::string& targetFolder, const std::string& failed,
                             int error) {
    std::string path = targetFolder + failed;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Fail(FileError::Kind::Create, path.empty() ? "." : path, error);
}

// A name for a temporary file in a folder that no catalogue row can produce (those end in the
// output's extension) and that holds no ".KVX" in any case, so a later scan of a target inside
// the source never takes it for a packed image.
std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    static const auto pid = static_cast<unsigned>(::getpid());
    return ".extract-" + ToHex(pid) + "-" + ToHex(counter.fetch_add(1)) + "-" + ToHex(salt) +
           ".part";
}

// Creates a named temporary file in the folder open as dir; returns its descriptor and sets name.
UniqueFd CreateNamedTemporary(int dir, std::string& name) {
    UniqueFd fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName();
        // 0666 less the umask: the finished file gets the mode any new file would get.
        fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST)
            break;
    }
    return fd;
}

// Links the unnamed file open as fd to name in the folder open as dir. Through /proc the caller
// needs no privilege; without /proc the descriptor is linked directly, which needs
// CAP_DAC_READ_SEARCH.
bool LinkUnnamed(int fd, int dir, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Refuses an output name that holds one of the files the picture is read from: the packed file
// itself (a packed image named SELF.KVX.BMP makes the output SELF.KVX.BMP, which is its own name
// when the target is the source), a hard link to it, a link that points at it, or the disc image
// the picture lies in. Compared by device and inode, so no spelling of the paths, no link to a
// folder and no second mount of one file system can hide it. Replacing that name would put the
// payload where the packed file was, its header lost.
// Returns what stands under the name, followed through a link (nothing when nothing does, or the
// link leads nowhere).
std::optional<struct stat> RefuseSourceName(int dir, const std::string& name,
                                            const std::string& outputPath,
                                            const std::vector<FileIdentity>& sources) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    const auto refuse = [&](const struct stat& found) {
        const FileIdentity identity{static_cast<uint64_t>(found.st_dev),
                                    static_cast<uint64_t>(found.st_ino)};
        if (std::find(sources.begin(), sources.end(), identity) != sources.end())
            throw FileError(FileError::Kind::Create, outputPath, 0,
                            _("it is the file the picture is read from, which is left as it is"));
    };
    refuse(st);
    if (S_ISLNK(st.st_mode)) {
        if (::fstatat(dir, name.c_str(), &st, 0) != 0)
            return std::nullopt;
        refuse(st);
    }
    return st;
}

// How many NamedTemporariesForTests live: while any does, O_TMPFILE is not tried.
std::atomic<int> gNamedTemporariesOnly{0};

// The output while it is being written, in the folder open as dir (which outlives it). Where the
// file system allows, the file has no name at all (O_TMPFILE) until commit() links it into place,
// so not even a killed run leaves a partial file; elsewhere it is a named file of its own in the
// output's folder (so the final rename stays on one file system). Unless commit() moved it into
// place, destruction removes it, so a failed row leaves neither a partial file nor a damaged older
// one. Every call is relative to dir, so the output's path may be of any length.
class PendingOutput {
public:
    PendingOutput(int dir, std::string name, std::string finalPath)
        : dir_(dir), name_(std::move(name)), finalPath_(std::move(finalPath)) {
        if (gNamedTemporariesOnly.load() == 0) {
            fd_.reset(::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd_)
                return;
            // No O_TMPFILE in this kernel or file system: a named temporary instead.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                Fail(FileError::Kind::Create, finalPath_, errno);
        }
        fd_ = CreateNamedTemporary(dir_, tempName_);
        if (!fd_)
            Fail(FileError::Kind::Create, finalPath_, errno);
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput() {
        fd_.reset();
        if (!committed_ && !tempName_.empty())
            ::unlinkat(dir_, tempName_.c_str(), 0);
    }

    int fd() const { return fd_.get(); }
    const std::string& finalPath() const { return finalPath_; }

    // Moves the finished file over the final name, unless that name holds one of sources (then
    // FileError, and the name is left as it was). A file it replaces leaves its permission bits
    // to it; a new one has those of any new file. Closing reports a delayed write error.
    void commit(const std::vector<FileIdentity>& sources) {
        const std::optional<struct stat> old = RefuseSourceName(dir_, name_, finalPath_, sources);
        if (old && S_ISREG(old->st_mode))
            ::fchmod(fd_.get(), old->st_mode & 07777);
        if (tempName_.empty() && LinkUnnamed(fd_.get(), dir_, name_)) {
            // Linked straight under the final name (nothing was there).
            if (::close(fd_.release()) != 0) {
                const int error = errno;
                ::unlinkat(dir_, name_.c_str(), 0);
                Fail(FileError::Kind::Write, finalPath_, error);
            }
            committed_ = true;
            return;
        }
        if (tempName_.empty()) {
            // Something is in the way: give the file a temporary name, then rename it over.
            if (errno != EEXIST)
                Fail(FileError::Kind::Write, finalPath_, errno);
            linkTemporary();
        }
        if (::close(fd_.release()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        if (::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        committed_ = true;
    }

private:
    void linkTemporary() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryName();
            if (LinkUnnamed(fd_.get(), dir_, name)) {
                tempName_ = name;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        Fail(FileError::Kind::Write, finalPath_, errno);
    }

    int dir_;
    std::string name_;
    std::string finalPath_;
    std::string tempName_; // empty while the file has no name
    UniqueFd fd_;
    bool committed_ = false;
};

// Makes folder (a path of any length) and every missing parent, opens it and makes sure a file
// can be created in it, leaving nothing behind.
UniqueFd OpenTargetFolder(const std::string& folder) {
    std::string failed;
    UniqueFd fd = OpenFolderAt(AT_FDCWD, folder, true, &failed);
    if (!fd) {
        // A target that is there but no folder is named as it was given; a folder that could not
        // be made, by its path.
        const int error = errno;
        struct stat st;
        if (folder.starts_with(failed) &&
            folder.find_first_not_of('/', failed.size()) == std::string::npos &&
            ::stat(failed.c_str(), &st) == 0)
            Fail(FileError::Kind::Create, folder, error);
        FailFolder(std::string(), failed, error);
    }
    // A file that is made and dropped again: the folder can take the outputs.
    try {
        const PendingOutput probe(fd.get(), std::string(), folder);
    } catch (const FileError& error) {
        throw FileError(FileError::Kind::Create, folder, error.errorNumber(), error.reason());
    }
    return fd;
}

// What the rows of one run share.
struct RunContext {
    // Empty when the observer wants each payload in memory; otherwise the streaming buffer.
    std::span<uint8_t> copyBuffer;
    // TargetFolder, open once it is known to take outputs; every output folder is reached from it.
    UniqueFd target;
    // The output folder of the last file written, open: rows of one folder come one after
    // another, and that folder need not be reached or made again.
    std::string folderPath;
    UniqueFd folder;
    SplicePipe pipe;
};

// The output folder TargetFolder + relative, open (made with its parents when make is set).
// Without make, -1 when it is not there; with make, a folder that cannot be made or opened throws
// FileError (Create) naming it.
int OutputFolder(RunContext& run, const std::string& targetFolder, const std::string& relative,
                 bool make) {
    if (run.folder && run.folderPath == relative)
        return run.folder.get();
    std::string failed;
    UniqueFd fd = OpenFolderAt(run.target.get(), relative, make, &failed);
    if (!fd) {
        if (make)
            FailFolder(targetFolder, failed, errno);
        return -1;
    }
    run.folder = std::move(fd);
    run.folderPath = relative;
    return run.folder.get();
}

// How many bytes of the payload are read first, for the headers. Where the kernel copies the rest,
// as little as the bitmap check needs and so that the kernel's copy starts on a page of the file;
// elsewhere a whole buffer, which the copy goes on from.
uint64_t FirstPiece(const SourceFile& in, uint64_t payloadSize, std::size_t bufferSize) {
    constexpr uint64_t kPage = 4096;
    static_assert(kPage - kHeaderBytes >= kBmpHeadBytes);
    uint64_t first = bufferSize;
    if (const std::optional<StoredRun> run = in.storedRun())
        first = kPage - (run->offset + kHeaderBytes) % kPage;
    if (first < kBmpHeadBytes)
        first += kPage;
    return std::min<uint64_t>({payloadSize, first, bufferSize});
}

void ConvertRow(ConverterState& state, const CatalogueRow& row, ConvertObserver& observer,
                const ConvertOptions& options, RunContext& run, SourceTree& tree) {
    const std::string source = state.SourceFolder + row.path + row.fname;
    const std::string folder = state.TargetFolder + row.path;
    const std::string fileName = row.name + options.extension;
    const std::string outputPath = folder + fileName;
    observer.starting(source, outputPath);
    if (options.skipExisting) {
        const int dir = OutputFolder(run, state.TargetFolder, row.path, false);
        struct stat existing;
        if (dir >= 0 && ::fstatat(dir, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            // What stands there is kept, unless it is the packed file itself: that is no output
            // of it, and the picture cannot be written under this name.
            std::unique_ptr<SourceFile> in;
            try {
                in = tree.openFile(row.path, row.fname);
            } catch (const FileError&) {
            }
            if (in)
                RefuseSourceName(dir, fileName, outputPath, in->storage());
            observer.skipped(outputPath);
            return;
        }
    }
    std::unique_ptr<SourceFile> in = tree.openFile(row.path, row.fname);
    const std::vector<FileIdentity> sources = in->storage();
    const uint64_t fileSize = in->size();
    if (fileSize < kHeaderBytes + kPayloadHeadBytes) {
        char reason[256]; // a translation takes up to three bytes a character
        std::snprintf(reason, sizeof reason, _("%llu bytes, too short to hold a bitmap's headers"),
                      static_cast<unsigned long long>(fileSize));
        throw FileError(FileError::Kind::Truncated, source, 0, reason);
    }
    const uint64_t payloadSize = fileSize - kHeaderBytes;

    // The window's preview needs the picture in memory: the source is read once, in one piece,
    // and the same bytes are written. Otherwise the headers are read first and the rest is copied
    // by the kernel or streamed through the copy buffer.
    const bool inMemory = run.copyBuffer.empty();
    AlignedBytes payload;
    const uint8_t* head = nullptr;
    uint64_t firstChunk = payloadSize;
    if (inMemory) {
        payload = AllocatePayload(payloadSize, source);
        in->readAt(kHeaderBytes, payload.get(), payloadSize);
        in.reset();
        head = payload.get();
    } else {
        in->willReadSequentially();
        // An encoder reads the payload itself: the headers are all it needs here.
        firstChunk = options.encode ? std::min<uint64_t>(payloadSize, kBmpHeadBytes)
                                    : FirstPiece(*in, payloadSize, run.copyBuffer.size());
        in->readAt(kHeaderBytes, run.copyBuffer.data(), firstChunk);
        head = run.copyBuffer.data();
    }
    observer.copied(firstChunk, payloadSize);
    const auto headSize = static_cast<std::size_t>(std::min<uint64_t>(payloadSize, kBmpHeadBytes));

    BmpInfo info;
    std::string reason = CheckBmpStructure({head, headSize}, payloadSize, &info);
    if (options.checkStructure) {
        // A run-length stream is checked by reading it once, from memory or from the source.
        if (reason.empty() && (info.compression == kBmpRle8 || info.compression == kBmpRle4)) {
            if (inMemory) {
                MemoryBytes bytes({payload.get(), payloadSize});
                reason = CheckBmpFile(bytes);
            } else {
                SourceFileBytes bytes(*in, kHeaderBytes);
                reason = CheckBmpFile(bytes);
            }
        }
        if (!reason.empty())
            throw FileError(FileError::Kind::InvalidImage, source, 0, reason);
    }

    const int dir = OutputFolder(run, state.TargetFolder, row.path, true);
    // Found before anything is shown or copied; commit() asks again just before the rename.
    RefuseSourceName(dir, fileName, outputPath, sources);
    PendingOutput output(dir, fileName, outputPath);

    // A refusal by the observer's decoder or encoder names the packed file.
    const auto namingSource = [&](auto&& step) {
        try {
            return step();
        } catch (const FileError& error) {
            if (!error.path().empty())
                throw;
            throw FileError(error.kind(), source, error.errorNumber(), error.reason());
        }
    };
    const std::span<const uint8_t> whole =
        inMemory ? std::span<const uint8_t>(payload.get(), payloadSize)
                 : std::span<const uint8_t>();
    // The sizes as the headers give them (an old core header keeps them in 16-bit fields); a
    // file the check could not read that far shows the 32-bit fields.
    if (info.width == 0 && info.height == 0 && headSize >= 26) {
        info.width = ReadI32(head + 18);
        info.height = ReadI32(head + 22);
    }
    namingSource([&] { observer.preview(info.width, info.height, whole); });
    CheckStop(observer);

    uint64_t bytesWritten = payloadSize;
    if (options.encode) {
        const ConvertOptions::EncodeSink write = [&](const uint8_t* data, std::size_t size) {
            WriteAll(output.fd(), data, size, output.finalPath());
        };
        bytesWritten = namingSource([&] {
            if (inMemory) {
                MemoryBytes bytes({payload.get(), payloadSize});
                return options.encode(bytes, write);
            }
            SourceFileBytes bytes(*in, kHeaderBytes);
            return options.encode(bytes, write);
        });
        in.reset();
    } else if (inMemory) {
        WriteAll(output.fd(), payload.get(), payloadSize, output.finalPath());
    } else {
        WriteAll(output.fd(), run.copyBuffer.data(), firstChunk, output.finalPath());
        StreamRange(*in, kHeaderBytes + firstChunk, payloadSize - firstChunk, output.fd(),
                    run.copyBuffer, run.pipe, output.finalPath(), observer, firstChunk,
                    payloadSize);
        in.reset();
    }
    CheckStop(observer);
    output.commit(sources);

    state.ConvertedCount += 1;
    observer.written(output.finalPath(), bytesWritten);
    observer.converted(row.name + options.extension);
}

// The pool of ConvertOptions::workers. The caller's thread takes the rows from the catalogue (which
// may live in a window's widgets), hands them to the workers, and replays what each row told its
// observer, in catalogue order, to the real observer.

// A source tree shared by the workers: one of them at a time opens or reads a file.
class SharedSourceFile final : public SourceFile {
public:
    SharedSourceFile(std::unique_ptr<SourceFile> file, std::mutex& lock)
        : file_(std::move(file)), lock_(lock) {}
    ~SharedSourceFile() override {
        const std::lock_guard<std::mutex> hold(lock_);
        file_.reset();
    }
    uint64_t size() const override {
        const std::lock_guard<std::mutex> hold(lock_);
        return file_->size();
    }
    void readAt(uint64_t offset, uint8_t* into, std::size_t size) override {
        const std::lock_guard<std::mutex> hold(lock_);
        file_->readAt(offset, into, size);
    }
    void willReadSequentially() override {
        const std::lock_guard<std::mutex> hold(lock_);
        file_->willReadSequentially();
    }
    std::vector<FileIdentity> storage() const override {
        const std::lock_guard<std::mutex> hold(lock_);
        return file_->storage();
    }
    std::optional<StoredRun> storedRun() const override {
        const std::lock_guard<std::mutex> hold(lock_);
        return file_->storedRun();
    }

private:
    std::unique_ptr<SourceFile> file_;
    std::mutex& lock_;
};

class SharedSourceTree final : public SourceTree {
public:
    explicit SharedSourceTree(SourceTree& tree) : tree_(tree) {}
    std::unique_ptr<SourceFolder> openFolder(const std::string& relativePath) override {
        const std::lock_guard<std::mutex> hold(lock_);
        return tree_.openFolder(relativePath);
    }
    std::unique_ptr<SourceFile> openFile(const std::string& relativePath,
                                         const std::string& name) override {
        const std::lock_guard<std::mutex> hold(lock_);
        return std::make_unique<SharedSourceFile>(tree_.openFile(relativePath, name), lock_);
    }

private:
    SourceTree& tree_;
    std::mutex lock_;
};

// What one row told its observer, kept until its turn comes.
class RowRecord final : public ConvertObserver {
public:
    explicit RowRecord(const std::atomic<bool>& stop) : stop_(stop) {}

    bool stopRequested() const override { return stop_.load(); }
    void starting(const std::string& sourcePath, const std::string& outputPath) override {
        events_.push_back({Event::Starting, sourcePath, outputPath, 0, 0});
    }
    void skipped(const std::string& outputPath) override {
        events_.push_back({Event::Skipped, outputPath, {}});
    }
    void copied(uint64_t done, uint64_t total) override {
        events_.push_back({Event::Copied, {}, {}, done, total});
    }
    void preview(int32_t width, int32_t height, std::span<const uint8_t>) override {
        events_.push_back({Event::Preview, {}, {}, static_cast<uint64_t>(width),
                           static_cast<uint64_t>(height)});
    }
    void written(const std::string& outputPath, uint64_t bytes) override {
        events_.push_back({Event::Written, outputPath, {}, bytes, 0});
    }
    void converted(const std::string& fileName) override {
        events_.push_back({Event::Converted, fileName, {}});
    }

    std::optional<FileError> error;
    std::exception_ptr exception; // anything else, rethrown on the caller's thread
    bool stopped = false;         // ended by a stop: nothing of it is left, nothing to report

    // Tells observer what the row told this record, counting the file written in state.
    void replay(ConvertObserver& observer, ConverterState& state) const {
        for (const Event& e : events_) {
            switch (e.kind) {
            case Event::Starting:
                observer.starting(e.text, e.other);
                break;
            case Event::Skipped:
                observer.skipped(e.text);
                break;
            case Event::Copied:
                observer.copied(e.a, e.b);
                break;
            case Event::Preview:
                observer.preview(static_cast<int32_t>(e.a), static_cast<int32_t>(e.b), {});
                break;
            case Event::Written:
                state.ConvertedCount += 1;
                observer.written(e.text, e.a);
                break;
            case Event::Converted:
                observer.converted(e.text);
                break;
            }
        }
        if (exception)
            std::rethrow_exception(exception);
        if (error)
            observer.rowFailed(*error);
    }

private:
    struct Event {
        enum Kind { Starting, Skipped, Copied, Preview, Written, Converted } kind;
        std::string text, other;
        uint64_t a = 0, b = 0;
    };
    const std::atomic<bool>& stop_;
    std::vector<Event> events_;
};

void ConvertInParallel(ConverterState& state, const Catalogue& catalogue, int64_t rows,
                       ConvertObserver& observer, const ConvertOptions& options,
                       SourceTree& source) {
    const auto wanted = [&](const CatalogueRow& row, int64_t i) {
        return row.type == "1" && (state.ConvertMask & 1) != 0 &&
               (!options.selection || options.selection->chosen(static_cast<std::size_t>(i)));
    };
    // A target that cannot take any output fails once, before the first row is read. Each
    // worker reaches its output folders from a descriptor of its own of the target.
    UniqueFd target;
    for (int64_t i = 0; i < rows; ++i) {
        if (wanted(catalogue.row(static_cast<std::size_t>(i)), i)) {
            try {
                target = OpenTargetFolder(state.TargetFolder);
            } catch (const FileError& error) {
                observer.rowFailed(error);
                return;
            }
            break;
        }
    }

    SharedSourceTree shared(source);
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    struct Job {
        int64_t index;
        CatalogueRow row;
    };
    std::deque<Job> jobs;
    std::map<int64_t, std::unique_ptr<RowRecord>> finished;
    bool noMoreJobs = false;

    const auto work = [&] {
        // Each worker has its own copy buffer and counters; the real counters are the caller's.
        ConverterState local = state;
        AlignedBytes copyBuffer = AllocatePages(kCopyBufferBytes);
        RunContext run;
        run.copyBuffer = std::span<uint8_t>(copyBuffer.get(), kCopyBufferBytes);
        if (target)
            run.target = UniqueFd(::fcntl(target.get(), F_DUPFD_CLOEXEC, 0));
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return !jobs.empty() || noMoreJobs || stop.load(); });
                if (jobs.empty() || stop.load())
                    return;
                // The largest picture waiting first: started late, one large picture would
                // hold up the end of the run while the other workers have nothing left.
                const auto largest = std::max_element(
                    jobs.begin(), jobs.end(),
                    [](const Job& a, const Job& b) { return a.row.bytes < b.row.bytes; });
                job = std::move(*largest);
                jobs.erase(largest);
            }
            auto record = std::make_unique<RowRecord>(stop);
            try {
                ConvertRow(local, job.row, *record, options, run, shared);
            } catch (const FileError& error) {
                record->error = error;
            } catch (const StopRun&) {
                record->stopped = true;
            } catch (...) {
                record->exception = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> hold(lock);
                finished.emplace(job.index, std::move(record));
            }
            changed.notify_all();
        }
    };

    const int64_t count = std::min<int64_t>(options.workers, rows);
    std::vector<std::thread> workers;
    // Whatever way this function is left, the workers are stopped and waited for first.
    struct Joiner {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        std::condition_variable& changed;
        std::mutex& lock;
        ~Joiner() {
            {
                const std::lock_guard<std::mutex> hold(lock);
                stop = true;
            }
            changed.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } joiner{workers, stop, changed, lock};
    for (int64_t i = 0; i < count; ++i)
        workers.emplace_back(work);

    // Rows handed out ahead of the one being reported. A row holds its picture only while a
    // worker encodes it (one a worker); waiting rows and finished ones hold their names and
    // reports alone, so the workers may look well ahead for the large pictures.
    const int64_t window = std::max<int64_t>(2 * count, 256);
    int64_t handedOut = 0;
    int64_t next = 0; // the next row to report
    std::map<int64_t, bool> skippedRows; // rows of another kind: nothing but their progress
    while (next < rows) {
        if (observer.stopRequested())
            break;
        {
            const std::lock_guard<std::mutex> hold(lock);
            for (; handedOut < rows && handedOut < next + window; ++handedOut) {
                CatalogueRow row = catalogue.row(static_cast<std::size_t>(handedOut));
                if (wanted(row, handedOut))
                    jobs.push_back({handedOut, std::move(row)});
                else
                    skippedRows[handedOut] = true;
            }
            if (handedOut == rows)
                noMoreJobs = true;
        }
        changed.notify_all();
        std::unique_ptr<RowRecord> record;
        if (skippedRows.erase(next) == 0) {
            std::unique_lock<std::mutex> hold(lock);
            // Woken by a finished row; a stop is looked for every few milliseconds.
            if (!changed.wait_for(hold, std::chrono::milliseconds(20),
                                  [&] { return finished.count(next) != 0; }))
                continue;
            record = std::move(finished[next]);
            finished.erase(next);
        }
        if (record) {
            if (record->stopped)
                break;
            record->replay(observer, state);
        }
        observer.progress(ProgressText(state));
        ++next;
    }
    if (next == rows)
        return;
    // Stopped: the rows under way end as one row is ended; those finished by then are in place
    // and are reported, in order.
    {
        const std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& t : workers)
        t.join();
    workers.clear();
    for (const auto& [index, record] : finished) {
        if (!record->stopped) {
            record->replay(observer, state);
            observer.progress(ProgressText(state));
        }
    }
}

} // namespace

void PrepareTargetFolder(const std::string& folder) {
    OpenTargetFolder(folder);
}

NamedTemporariesForTests::NamedTemporariesForTests() {
    gNamedTemporariesOnly.fetch_add(1);
}

NamedTemporariesForTests::~NamedTemporariesForTests() {
    gNamedTemporariesOnly.fetch_sub(1);
}

std::string ProgressText(const ConverterState& state) {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(state.ConvertedCount),
                  static_cast<int>(state.PlannedCount));
    return text;
}

void ConvertAll(ConverterState& state, const Catalogue& catalogue, ConvertObserver& observer,
                const ConvertOptions& options) {
    const std::unique_ptr<SourceTree> source = OpenSource(state.SourceFolder);
    ConvertAll(state, catalogue, observer, options, *source);
}

void ConvertAll(ConverterState& state, const Catalogue& catalogue, ConvertObserver& observer,
                const ConvertOptions& options, SourceTree& source) {
    // The number of rows is taken once, from the counters, as the scan left them.
    const int64_t planned = int64_t{state.ImageCount} + state.SoundCount;
    const auto rows = std::min<int64_t>(planned, static_cast<int64_t>(catalogue.size()));
    if (options.workers > 1 && options.encode && !observer.wantsPayload() && rows > 1) {
        ConvertInParallel(state, catalogue, rows, observer, options, source);
        return;
    }
    // Asked once: the way of reading stays the same for the whole run.
    AlignedBytes copyBuffer;
    if (!observer.wantsPayload())
        copyBuffer = AllocatePages(kCopyBufferBytes);
    RunContext run;
    run.copyBuffer = std::span<uint8_t>(copyBuffer.get(), copyBuffer ? kCopyBufferBytes : 0);
    for (int64_t i = 0; i < rows; ++i) {
        if (observer.stopRequested())
            return;
        const CatalogueRow row = catalogue.row(static_cast<std::size_t>(i));
        // Only images are ever catalogued; the kind code lets the mask filter them.
        const bool chosen =
            !options.selection || options.selection->chosen(static_cast<std::size_t>(i));
        if (row.type == "1" && (state.ConvertMask & 1) != 0 && chosen) {
            // A target that cannot take any output fails once, with its own reason, before the
            // first row is read, instead of once a row.
            if (!run.target) {
                try {
                    run.target = OpenTargetFolder(state.TargetFolder);
                } catch (const FileError& error) {
                    observer.rowFailed(error);
                    return;
                }
            }
            try {
                ConvertRow(state, row, observer, options, run, source);
            } catch (const FileError& error) {
                observer.rowFailed(error);
            } catch (const StopRun&) {
                return;
            }
        }
        observer.progress(ProgressText(state));
    }
}

} // namespace kvx
