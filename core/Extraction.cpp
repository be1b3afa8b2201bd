// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>

#include "core/BmpCheck.h"
#include "core/BmpReader.h"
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

// Copies size bytes from offset of in to the current end of out through buffer. Measured against
// the kernel's own copy (copy_file_range, sendfile): the payload starts 12 bytes into the file, so
// every page arrives misaligned and the in-kernel copy runs about half as fast again as a copy of
// the same tree with cp -r, while this loop keeps pace with it. The buffer is small enough to
// stay in the processor's cache and bounds the memory whatever the picture's size.
void StreamRange(SourceFile& in, uint64_t offset, uint64_t size, int out, std::span<uint8_t> buffer,
                 const std::string& output, ConvertObserver& observer, uint64_t doneBefore,
                 uint64_t total) {
    uint64_t done = 0;
    while (done < size) {
        CheckStop(observer);
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(size - done, buffer.size()));
        in.readAt(offset + done, buffer.data(), chunk);
        WriteAll(out, buffer.data(), chunk, output);
        done += chunk;
        observer.copied(doneBefore + done, total);
    }
}

// mkdir, with the reason kept as the folder's own error. An existing entry is left to the file
// creation inside it, which says ENOTDIR when it is not a folder.
void MakeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        Fail(FileError::Kind::Create, folder, errno);
}

// Creates folder and every missing parent. A folder that cannot be made fails with its own
// reason (a read-only medium, no permission, a full disc, a file in the way), not with the
// "No such file or directory" that creating a file in it would give afterwards.
void MakeFolders(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
        return;
    if (errno != ENOENT)
        Fail(FileError::Kind::Create, folder, errno);
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        MakeFolder(folder.substr(0, slash));
    MakeFolder(folder);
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

// Creates a named temporary file in folder; returns its descriptor and sets path.
UniqueFd CreateNamedTemporary(const std::string& folder, std::string& path) {
    UniqueFd fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + TemporaryName();
        // 0666 less the umask: the finished file gets the mode any new file would get.
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST)
            break;
    }
    return fd;
}

// Links the unnamed file open as fd to path. Through /proc the caller needs no privilege;
// without /proc the descriptor is linked directly, which needs CAP_DAC_READ_SEARCH.
bool LinkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// How many NamedTemporariesForTests live: while any does, O_TMPFILE is not tried.
std::atomic<int> gNamedTemporariesOnly{0};

// The output while it is being written. Where the file system allows, the file has no name at
// all (O_TMPFILE) until commit() links it into place, so not even a killed run leaves a partial
// file; elsewhere it is a named file of its own in the output's folder (so the final rename stays
// on one file system). Unless commit() moved it into place, destruction removes it, so a failed
// row leaves neither a partial file nor a damaged older one.
class PendingOutput {
public:
    PendingOutput(const std::string& folder, std::string finalPath)
        : folder_(folder), finalPath_(std::move(finalPath)) {
        if (gNamedTemporariesOnly.load() == 0) {
            fd_.reset(::open(folder.empty() ? "." : folder.c_str(),
                             O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd_)
                return;
            // No O_TMPFILE in this kernel or file system: a named temporary instead.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                Fail(FileError::Kind::Create, finalPath_, errno);
        }
        fd_ = CreateNamedTemporary(folder, tempPath_);
        if (!fd_)
            Fail(FileError::Kind::Create, finalPath_, errno);
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput() {
        fd_.reset();
        if (!committed_ && !tempPath_.empty())
            ::unlink(tempPath_.c_str());
    }

    int fd() const { return fd_.get(); }
    const std::string& finalPath() const { return finalPath_; }

    // Moves the finished file over the final name. A file it replaces leaves its permission bits
    // to it; a new one has those of any new file. Closing reports a delayed write error.
    void commit() {
        struct stat old;
        if (::stat(finalPath_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd_.get(), old.st_mode & 07777);
        if (tempPath_.empty() && LinkUnnamed(fd_.get(), finalPath_)) {
            // Linked straight under the final name (nothing was there).
            if (::close(fd_.release()) != 0) {
                const int error = errno;
                ::unlink(finalPath_.c_str());
                Fail(FileError::Kind::Write, finalPath_, error);
            }
            committed_ = true;
            return;
        }
        if (tempPath_.empty()) {
            // Something is in the way: give the file a temporary name, then rename it over.
            if (errno != EEXIST)
                Fail(FileError::Kind::Write, finalPath_, errno);
            linkTemporary();
        }
        if (::close(fd_.release()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        committed_ = true;
    }

private:
    void linkTemporary() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = folder_ + TemporaryName();
            if (LinkUnnamed(fd_.get(), path)) {
                tempPath_ = path;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        Fail(FileError::Kind::Write, finalPath_, errno);
    }

    std::string folder_;
    std::string finalPath_;
    std::string tempPath_; // empty while the file has no name
    UniqueFd fd_;
    bool committed_ = false;
};

// What the rows of one run share.
struct RunContext {
    // Empty when the observer wants each payload in memory; otherwise the streaming buffer.
    std::span<uint8_t> copyBuffer;
    // The output folder of the last file written: rows of one folder come one after another, and
    // that folder need not be made again.
    std::string madeFolder;
};

void ConvertRow(ConverterState& state, const CatalogueRow& row, ConvertObserver& observer,
                const ConvertOptions& options, RunContext& run, SourceTree& tree) {
    const std::string source = state.SourceFolder + row.path + row.fname;
    const std::string folder = state.TargetFolder + row.path;
    const std::string outputPath = folder + row.name + options.extension;
    observer.starting(source, outputPath);
    if (options.skipExisting) {
        struct stat existing;
        if (::lstat(outputPath.c_str(), &existing) == 0) {
            observer.skipped(outputPath);
            return;
        }
    }
    std::unique_ptr<SourceFile> in = tree.openFile(row.path, row.fname);
    const uint64_t fileSize = in->size();
    if (fileSize < kHeaderBytes + kPayloadHeadBytes) {
        char reason[256]; // a translation takes up to three bytes a character
        std::snprintf(reason, sizeof reason, _("%llu bytes, too short to hold a bitmap's headers"),
                      static_cast<unsigned long long>(fileSize));
        throw FileError(FileError::Kind::Truncated, source, 0, reason);
    }
    const uint64_t payloadSize = fileSize - kHeaderBytes;

    // The window's preview needs the picture in memory: the source is read once, in one piece,
    // and the same bytes are written. Otherwise the payload is streamed through the copy buffer,
    // whose first fill holds the headers.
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
        firstChunk = std::min<uint64_t>(payloadSize, run.copyBuffer.size());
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

    if (folder != run.madeFolder)
        MakeFolders(folder);
    PendingOutput output(folder, outputPath);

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
        const std::vector<uint8_t> encoded = namingSource([&] { return options.encode(whole); });
        WriteAll(output.fd(), encoded.data(), encoded.size(), output.finalPath());
        bytesWritten = encoded.size();
    } else if (inMemory) {
        WriteAll(output.fd(), payload.get(), payloadSize, output.finalPath());
    } else {
        WriteAll(output.fd(), run.copyBuffer.data(), firstChunk, output.finalPath());
        StreamRange(*in, kHeaderBytes + firstChunk, payloadSize - firstChunk, output.fd(),
                    run.copyBuffer, output.finalPath(), observer, firstChunk, payloadSize);
        in.reset();
    }
    CheckStop(observer);
    output.commit();
    run.madeFolder = folder;

    state.ConvertedCount += 1;
    observer.written(output.finalPath(), bytesWritten);
    observer.converted(row.name + options.extension);
}

} // namespace

void PrepareTargetFolder(const std::string& folder) {
    MakeFolders(folder);
    // A file that is made and dropped again: the folder can take the outputs.
    try {
        const PendingOutput probe(folder, folder);
    } catch (const FileError& error) {
        throw FileError(FileError::Kind::Create, folder, error.errorNumber(), error.reason());
    }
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
    // Asked once: the way of reading stays the same for the whole run.
    AlignedBytes copyBuffer;
    if (!observer.wantsPayload() && !options.encode)
        copyBuffer = AllocatePages(kCopyBufferBytes);
    RunContext run;
    run.copyBuffer = std::span<uint8_t>(copyBuffer.get(), copyBuffer ? kCopyBufferBytes : 0);
    bool targetReady = false;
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
            if (!targetReady) {
                try {
                    PrepareTargetFolder(state.TargetFolder);
                } catch (const FileError& error) {
                    observer.rowFailed(error);
                    return;
                }
                targetReady = true;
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
