#include "core/Scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/TextRules.h"
#include "core/UniqueFd.h"

namespace kvx {

namespace {

// The name test works on the bytes: an upper-cased copy (ASCII letters only) contains ".KVX".
// Bytes of multi-byte characters are never letters, so no name is re-encoded to test it.
bool IsCandidate(std::string_view name) {
    for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
        if (name[i] == '.' && (name[i + 1] | 0x20) == 'k' && (name[i + 2] | 0x20) == 'v' &&
            (name[i + 3] | 0x20) == 'x')
            return true;
    }
    return false;
}

// Length of the UTF-8 sequence starting at name[i], or 0 when it is not well formed.
std::size_t Utf8SequenceLength(std::string_view name, std::size_t i) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (i + length > name.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The file name less its last four characters. A name that is valid UTF-8 loses four
// characters, so a name like "A.KVX.バック" is not cut inside a character; any other name
// (an old disc's Shift-JIS, say) loses four bytes. For the usual ".KVX" ending both are the
// same.
std::string NameLessExtension(std::string_view name) {
    std::vector<std::size_t> starts;
    starts.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, i);
        if (length == 0) {
            const std::size_t keep = name.size() >= 4 ? name.size() - 4 : 0;
            return std::string(name.substr(0, keep));
        }
        starts.push_back(i);
        i += length;
    }
    if (starts.size() <= 4)
        return {};
    return std::string(name.substr(0, starts[starts.size() - 4]));
}

struct FolderId {
    dev_t device;
    ino_t inode;
};

class Walker {
public:
    Walker(ConverterState& state, Catalogue& catalogue, ScanObserver& observer)
        : state_(state), catalogue_(catalogue), observer_(observer) {}

    void scan(UniqueFd folder, const std::string& relativePath);

private:
    bool onCurrentWalk(const FolderId& id) const {
        for (const FolderId& f : walk_) {
            if (f.device == id.device && f.inode == id.inode)
                return true;
        }
        return false;
    }
    void visitFile(int folderFd, const std::string& relativePath, const char* name);
    void folderFailed(const std::string& relativePath, int error) {
        observer_.folderFailed(FileError(FileError::Kind::Open, state_.SourceFolder + relativePath,
                                         error, std::strerror(error)));
    }

    ConverterState& state_;
    Catalogue& catalogue_;
    ScanObserver& observer_;
    std::vector<FolderId> walk_; // the folders from the scan's start down to the current one
};

void Walker::scan(UniqueFd folder, const std::string& relativePath) {
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) {
        folderFailed(relativePath, errno);
        return;
    }
    const FolderId id{st.st_dev, st.st_ino};
    // A link (or bind mount) back to a folder that is being scanned would repeat the walk for
    // ever; such a folder contributes nothing, like one that cannot be listed.
    if (onCurrentWalk(id))
        return;
    DIR* stream = ::fdopendir(folder.get());
    if (!stream) {
        folderFailed(relativePath, errno);
        return;
    }
    folder.release();
    const UniqueDir listing(stream);
    const int folderFd = ::dirfd(stream);

    walk_.push_back(id);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                folderFailed(relativePath, errno);
            break;
        }
        const char* name = entry->d_name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts as what it points to; a broken one as a file.
            struct stat target;
            isFolder = ::fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        if (isFolder) {
            if (name[0] != '.') {
                UniqueFd sub(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (sub) {
                    scan(std::move(sub), relativePath + name + '/');
                } else {
                    const int error = errno;
                    folderFailed(relativePath + name + '/', error);
                }
            }
        } else {
            visitFile(folderFd, relativePath, name);
        }
        observer_.entryDone(state_);
    }
    walk_.pop_back();
}

void Walker::visitFile(int folderFd, const std::string& relativePath, const char* name) {
    const std::string fileName(name);
    observer_.fileVisited(fileName);
    if (!IsCandidate(fileName))
        return;

    const auto failed = [&](FileError::Kind kind, int error) {
        observer_.candidateFailed(FileError(kind, state_.SourceFolder + relativePath + fileName,
                                            error, std::strerror(error)));
    };
    // Non-blocking, so that a named pipe that happens to carry the extension cannot stall the
    // scan; for regular files the flag changes nothing.
    const UniqueFd file(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) {
        failed(FileError::Kind::Open, errno);
        return;
    }
    unsigned char head[16];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file.get(), head + got, sizeof head - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            failed(FileError::Kind::Read, errno);
            return;
        }
    }
    if (got < 14 || head[12] != 0x42 || head[13] != 0x4D)
        return;
    // Only a packed image needs its size; the open descriptor gives it without another lookup.
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;

    catalogue_.append(CatalogueRow{NameLessExtension(fileName), fileName, relativePath, "1"});
    state_.ImageBytes += st.st_size;
    state_.ImageCount += 1;
    observer_.imageFound(fileName);
}

} // namespace

std::string ScanStatusText(const ConverterState& state) {
    char text[160];
    std::snprintf(text, sizeof text, "BMPﾌｧｲﾙ:%d個(%s) WAVﾌｧｲﾙ:%d個(%s)",
                  static_cast<int>(state.ImageCount), SizeText(state.ImageBytes).c_str(),
                  static_cast<int>(state.SoundCount), SizeText(state.SoundBytes).c_str());
    return text;
}

void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer) {
    state.ImageCount = 0;
    state.SoundCount = 0;
    state.PlannedCount = 0;
    state.ImageBytes = 0;
    state.SoundBytes = 0;
    catalogue.clear();
    ScanFolder(state, catalogue, observer, std::string());
}

void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                const std::string& relativePath) {
    const std::string folder = state.SourceFolder + relativePath;
    // An empty source is the current folder.
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) { // a folder that cannot be listed contributes nothing
        observer.folderFailed(
            FileError(FileError::Kind::Open, folder, errno, std::strerror(errno)));
        return;
    }
    Walker(state, catalogue, observer).scan(std::move(fd), relativePath);
}

} // namespace kvx
