#include "core/Extraction.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/BmpCheck.h"
#include "core/UniqueFd.h"

namespace kvx {

namespace {

constexpr uint64_t kHeaderBytes = 12;
// The file header and the 40-byte info header the preview's width and height come from.
constexpr uint64_t kPayloadHeadBytes = 14 + 40;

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

bool IsOutputFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Copies size bytes from offset of in to the current end of out. The kernel copies when it can
// (copy_file_range, then sendfile); whatever either cannot do is finished through a buffer, which
// also tells a failed read from a failed write.
void CopyRange(int in, uint64_t offset, uint64_t size, int out, const std::string& source,
               const std::string& output) {
    off_t inOffset = static_cast<off_t>(offset);
    uint64_t left = size;
    const auto ended = [&] {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the file ended after %llu of %llu bytes",
                      static_cast<unsigned long long>(inOffset),
                      static_cast<unsigned long long>(offset + size));
        throw FileError(FileError::Kind::Read, source, 0, reason);
    };
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, 1 << 30));
        const ssize_t n = ::copy_file_range(in, &inOffset, out, nullptr, chunk, 0);
        if (n > 0) {
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0)
            ended();
        if (errno == EINTR)
            continue;
        if (IsOutputFull(errno))
            Fail(FileError::Kind::Write, output, errno);
        break;
    }
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, 1 << 30));
        const ssize_t n = ::sendfile(out, in, &inOffset, chunk);
        if (n > 0) {
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0)
            ended();
        if (errno == EINTR)
            continue;
        if (IsOutputFull(errno))
            Fail(FileError::Kind::Write, output, errno);
        break;
    }
    if (left == 0)
        return;
    std::vector<uint8_t> buffer(std::min<uint64_t>(left, 1 << 20));
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
        const ssize_t n = ::pread(in, buffer.data(), chunk, inOffset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(FileError::Kind::Read, source, errno);
        }
        if (n == 0)
            ended();
        WriteAll(out, buffer.data(), static_cast<uint64_t>(n), output);
        inOffset += n;
        left -= static_cast<uint64_t>(n);
    }
}

// Creates folder and every missing parent. Failures are not reported: creating the output file
// in it fails next and says why.
void MakeFolders(const std::string& folder) {
    if (folder.empty() || ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
        return;
    if (errno != ENOENT)
        return;
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (slash + 1 < folder.size())
            ::mkdir(folder.substr(0, slash).c_str(), 0777);
    }
    ::mkdir(folder.c_str(), 0777);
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
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".kvx-%x-%x-%x.part",
                          static_cast<unsigned>(::getpid()), counter.fetch_add(1), salt);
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

void ConvertRow(ConverterState& state, const CatalogueRow& row, ConvertObserver& observer,
                const ConvertOptions& options) {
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
    // and the same bytes are written. Otherwise only the headers are read here and the kernel
    // copies the rest.
    const bool inMemory = observer.wantsPayload();
    std::unique_ptr<uint8_t[]> payload;
    uint8_t headBuffer[kBmpHeadBytes];
    const uint8_t* head = headBuffer;
    const auto headSize = static_cast<std::size_t>(std::min<uint64_t>(payloadSize, kBmpHeadBytes));
    if (inMemory) {
        payload = std::make_unique_for_overwrite<uint8_t[]>(payloadSize);
        ReadAt(in.get(), payload.get(), payloadSize, kHeaderBytes, source);
        in.reset();
        head = payload.get();
    } else {
        ReadAt(in.get(), headBuffer, headSize, kHeaderBytes, source);
    }

    if (options.checkStructure) {
        const std::string reason = CheckBmpStructure({head, headSize}, payloadSize);
        if (!reason.empty())
            throw FileError(FileError::Kind::InvalidImage, source, 0, reason);
    }

    const std::string folder = state.TargetFolder + row.path;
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
        CopyRange(in.get(), kHeaderBytes, payloadSize, output.fd(), source, output.finalPath());
        in.reset();
    }
    output.commit();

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
    for (int64_t i = 0; i < rows; ++i) {
        const CatalogueRow row = catalogue.row(static_cast<std::size_t>(i));
        // Only images are ever catalogued; the kind code lets the mask filter them.
        if (row.type == "1" && (state.ConvertMask & 1) != 0) {
            try {
                ConvertRow(state, row, observer, options);
            } catch (const FileError& error) {
                observer.rowFailed(error);
            }
        }
        observer.progress(ProgressText(state));
    }
}

} // namespace kvx
