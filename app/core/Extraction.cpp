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
#include "core/UniqueFd.h"

namespace kvx {

namespace {

constexpr uint64_t kHeaderBytes = 12;
// The file header and the 40-byte info header the preview's width and height come from.
constexpr uint64_t kPayloadHeadBytes = 14 + 40;
constexpr std::size_t kCopyBufferBytes = 512 * 1024;

[[noreturn]] void Fail(FileError::Kind kind, const std::string& path, int error) {
    throw FileError(kind, path, error, std::strerror(error));
}

int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly size bytes at offset, or throws: a system error as such, an early end of file
// as a read that ended early.
void ReadAt(int fd, uint8_t* into, uint64_t size, uint64_t offset, const std::string& path) {
    uint64_t got = 0;
    while (got < size) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(size - got, 1 << 30));
        const ssize_t n = ::pread(fd, into + got, chunk, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(FileError::Kind::Read, path, errno);
        }
        if (n == 0) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "the file ended after %llu of %llu bytes",
                          static_cast<unsigned long long>(offset + got),
                          static_cast<unsigned long long>(offset + size));
            throw FileError(FileError::Kind::Read, path, 0, reason);
        }
        got += static_cast<uint64_t>(n);
    }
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
        char reason[96];
        std::snprintf(reason, sizeof reason, "not enough memory for %llu bytes",
                      static_cast<unsigned long long>(size));
        throw FileError(FileError::Kind::Read, source, ENOMEM, reason);
    }
    return bytes;
}

// Copies size bytes from offset of in to the current end of out through buffer. Measured against
// the kernel's own copy (copy_file_range, sendfile): the payload starts 12 bytes into the file, so
// every page arrives misaligned and the in-kernel copy runs about half as fast again as a copy of
// the same tree with cp -r, while this loop keeps pace with it. The buffer is small enough to
// stay in the processor's cache and bounds the memory whatever the picture's size.
void StreamRange(int in, uint64_t offset, uint64_t size, int out, std::span<uint8_t> buffer,
                 const std::string& source, const std::string& output) {
    uint64_t done = 0;
    while (done < size) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(size - done, buffer.size()));
        ReadAt(in, buffer.data(), chunk, offset + done, source);
        WriteAll(out, buffer.data(), chunk, output);
        done += chunk;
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

// The output while it is being written: a file of its own in the output's folder (so the final
// rename stays on one file system), named so that no catalogue row can produce the name (those
// all end in ".BMP"). Unless commit() moved it into place, destruction removes it, so a failed
// row leaves neither a partial file nor a damaged older one.
class PendingOutput {
public:
    PendingOutput(const std::string& folder, std::string finalPath)
        : finalPath_(std::move(finalPath)) {
        static std::atomic<unsigned> counter{0};
        static const unsigned salt = std::random_device{}();
        static const auto pid = static_cast<unsigned>(::getpid());
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".kvx-%x-%x-%x.part", pid, counter.fetch_add(1), salt);
            tempPath_ = folder + name;
            // 0666 less the umask: the finished file gets the mode any new file would get.
            fd_.reset(::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_ || errno != EEXIST)
                break;
        }
        if (!fd_)
            Fail(FileError::Kind::Create, finalPath_, errno);
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput() {
        if (!committed_) {
            fd_.reset();
            ::unlink(tempPath_.c_str());
        }
    }

    int fd() const { return fd_.get(); }
    const std::string& finalPath() const { return finalPath_; }

    // Closes the file (a delayed write error shows up here) and moves it over the final name.
    void commit() {
        if (::close(fd_.release()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            Fail(FileError::Kind::Write, finalPath_, errno);
        committed_ = true;
    }

private:
    std::string finalPath_;
    std::string tempPath_;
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
                const ConvertOptions& options, RunContext& run) {
    const std::string source = state.SourceFolder + row.path + row.fname;
    // Non-blocking only so that a named pipe put in the file's place cannot stall the run.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in)
        Fail(FileError::Kind::Open, source, errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        Fail(FileError::Kind::Read, source, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Kind::Open, source, 0, "not a regular file");
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < kHeaderBytes + kPayloadHeadBytes) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "%llu bytes, too short to hold a bitmap's headers",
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
        ReadAt(in.get(), payload.get(), payloadSize, kHeaderBytes, source);
        in.reset();
        head = payload.get();
    } else {
        // Read-ahead sized for one pass from start to end, which helps slow optical media.
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        firstChunk = std::min<uint64_t>(payloadSize, run.copyBuffer.size());
        ReadAt(in.get(), run.copyBuffer.data(), firstChunk, kHeaderBytes, source);
        head = run.copyBuffer.data();
    }
    const auto headSize = static_cast<std::size_t>(std::min<uint64_t>(payloadSize, kBmpHeadBytes));

    if (options.checkStructure) {
        const std::string reason = CheckBmpStructure({head, headSize}, payloadSize);
        if (!reason.empty())
            throw FileError(FileError::Kind::InvalidImage, source, 0, reason);
    }

    const std::string folder = state.TargetFolder + row.path;
    if (folder != run.madeFolder)
        MakeFolders(folder);
    PendingOutput output(folder, folder + row.name + ".BMP");

    try {
        observer.preview(ReadI32(head + 18), ReadI32(head + 22),
                         inMemory ? std::span<const uint8_t>(payload.get(), payloadSize)
                                  : std::span<const uint8_t>());
    } catch (const FileError& error) {
        if (!error.path().empty())
            throw;
        throw FileError(error.kind(), source, error.errorNumber(), error.reason());
    }

    if (inMemory) {
        WriteAll(output.fd(), payload.get(), payloadSize, output.finalPath());
    } else {
        WriteAll(output.fd(), run.copyBuffer.data(), firstChunk, output.finalPath());
        StreamRange(in.get(), kHeaderBytes + firstChunk, payloadSize - firstChunk, output.fd(),
                    run.copyBuffer, source, output.finalPath());
        in.reset();
    }
    output.commit();
    run.madeFolder = folder;

    state.ConvertedCount += 1;
    observer.written(output.finalPath(), payloadSize);
    observer.converted(row.name + ".BMP");
}

} // namespace

std::string ProgressText(const ConverterState& state) {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(state.ConvertedCount),
                  static_cast<int>(state.PlannedCount));
    return text;
}

void ConvertAll(ConverterState& state, const Catalogue& catalogue, ConvertObserver& observer,
                const ConvertOptions& options) {
    // The number of rows is taken once, from the counters, as the scan left them.
    const int64_t planned = int64_t{state.ImageCount} + state.SoundCount;
    const auto rows = std::min<int64_t>(planned, static_cast<int64_t>(catalogue.size()));
    // Asked once: the way of reading stays the same for the whole run.
    AlignedBytes copyBuffer;
    if (!observer.wantsPayload())
        copyBuffer = AllocatePages(kCopyBufferBytes);
    RunContext run;
    run.copyBuffer = std::span<uint8_t>(copyBuffer.get(), copyBuffer ? kCopyBufferBytes : 0);
    for (int64_t i = 0; i < rows; ++i) {
        const CatalogueRow row = catalogue.row(static_cast<std::size_t>(i));
        // Only images are ever catalogued; the kind code lets the mask filter them.
        if (row.type == "1" && (state.ConvertMask & 1) != 0) {
            try {
                ConvertRow(state, row, observer, options, run);
            } catch (const FileError& error) {
                observer.rowFailed(error);
            }
        }
        observer.progress(ProgressText(state));
    }
}

} // namespace kvx
