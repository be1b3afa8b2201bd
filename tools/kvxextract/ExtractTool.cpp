#include "kvxextract/ExtractTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/Scan.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "kvxextract/BmpDecoder.h"

namespace kvx::tool {

namespace {

constexpr const char* kUsage =
    "Usage: kvxextract [--verify] SOURCE TARGET\n"
    "       kvxextract --dry-run SOURCE\n"
    "\n"
    "SOURCE is a folder or a disc image: IMAGE TARGET and --dry-run IMAGE read the image\n"
    "directly (.iso; raw .bin, .img or .mdf; a .cue sheet and its .bin, audio tracks passed\n"
    "over), also a folder inside one (GAME.cue/CG). Images are recognised by their content.\n"
    "\n"
    "Takes the pictures out of a game's data: searches the folder tree SOURCE for packed\n"
    "images (files whose names contain \".KVX\", in any case, holding a bitmap after a 12-byte\n"
    "header) and writes each as TARGET/<path>/<name>.BMP, at the same relative path, named\n"
    "after the packed file less its last four characters. The files are exactly those the\n"
    "window writes. Folders whose names begin with \".\" are not searched.\n"
    "\n"
    "Unlike the window, kvxextract goes on past a file it cannot read and past a picture that\n"
    "is not a well-formed bitmap: each failure is reported here with its path and reason, and\n"
    "nothing is left under that picture's name (an older file of that name stays as it was).\n"
    "\n"
    "Options:\n"
    "  --verify    also decode every picture with the window's bitmap reader before writing\n"
    "              it; without it the bitmap's headers are checked, nothing is decoded\n"
    "  --dry-run   search only, and print the catalogue: name, fname, path and type of each\n"
    "              packed image, tab-separated\n"
    "  --help      show this text\n"
    "\n"
    "A progress line is shown when standard error is a terminal; a summary is printed at the\n"
    "end (packed images found, files written, bytes, seconds).\n"
    "\n"
    "Exit status: 0 when every packed image was written, 1 when any failed, 2 on a usage\n"
    "error or a source or target folder that cannot be used.\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double Megabytes(uint64_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

std::string Describe(const FileError& error) {
    const char* path = error.path().c_str();
    const char* reason = error.reason().c_str();
    char text[4096 + 512];
    switch (error.kind()) {
    case FileError::Kind::Open:
        std::snprintf(text, sizeof text, "cannot open '%s': %s", path, reason);
        break;
    case FileError::Kind::Create:
        std::snprintf(text, sizeof text, "cannot create '%s': %s", path, reason);
        break;
    case FileError::Kind::Read:
        std::snprintf(text, sizeof text, "cannot read '%s': %s", path, reason);
        break;
    case FileError::Kind::Write:
        std::snprintf(text, sizeof text, "cannot write '%s': %s", path, reason);
        break;
    case FileError::Kind::Truncated:
        std::snprintf(text, sizeof text, "'%s' is too short to be a packed image: %s", path,
                      reason);
        break;
    case FileError::Kind::InvalidImage:
        std::snprintf(text, sizeof text, "'%s' is not a valid bitmap: %s", path, reason);
        break;
    }
    return text;
}

// A folder argument as the core wants it: ending with exactly one "/".
std::string AsFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return NormalisePicked(path);
}

// Messages, the progress line and the failure count, shared by the scan and the extraction.
class Console {
public:
    explicit Console(std::FILE* err) : err_(err) {
        const int fd = ::fileno(err);
        live_ = fd >= 0 && ::isatty(fd);
    }

    void fail(const FileError& error) {
        clearLine();
        std::fprintf(err_, "kvxextract: %s\n", Describe(error).c_str());
        failures += 1;
    }
    // Shows text as the progress line, at most ten times a second.
    template <typename MakeText> void progress(MakeText makeText, bool force = false) {
        if (!live_)
            return;
        const Clock::time_point now = Clock::now();
        if (!force && now - lastShown_ < std::chrono::milliseconds(100))
            return;
        lastShown_ = now;
        std::fprintf(err_, "\r%s\033[K", makeText().c_str());
        std::fflush(err_);
        showing_ = true;
    }
    void clearLine() {
        if (showing_) {
            std::fputs("\r\033[K", err_);
            showing_ = false;
        }
    }

    int failures = 0;

private:
    std::FILE* err_;
    bool live_ = false;
    bool showing_ = false;
    Clock::time_point lastShown_{};
};

class ScanReport final : public ScanObserver {
public:
    explicit ScanReport(Console& console) : console_(console) {}

    void entryDone(const ConverterState& state) override {
        entries += 1;
        console_.progress([&] {
            char text[128];
            std::snprintf(text, sizeof text, "searching: %lld entries, %d packed images (%s)",
                          static_cast<long long>(entries), static_cast<int>(state.ImageCount),
                          SizeText(state.ImageBytes).c_str());
            return std::string(text);
        });
    }
    void candidateFailed(const FileError& error) override { console_.fail(error); }

    int64_t entries = 0;

private:
    Console& console_;
};

class ConvertReport final : public ConvertObserver {
public:
    // decode: the window's decoder for --verify, or null.
    ConvertReport(Console& console, const ConverterState& state, KvxDecodeBmp decode,
                  uint64_t totalBytes)
        : console_(console), state_(state), decode_(decode), totalBytes_(totalBytes) {}

    bool wantsPayload() const override { return decode_ != nullptr; }
    void preview(int32_t, int32_t, std::span<const uint8_t> payload) override {
        if (!decode_)
            return;
        char reason[512] = "";
        if (!decode_(payload.data(), payload.size(), reason, sizeof reason))
            throw FileError(FileError::Kind::InvalidImage, std::string(), 0,
                            std::string("the window's bitmap reader refuses it: ") + reason);
    }
    void written(const std::string&, uint64_t bytes) override { bytesWritten += bytes; }
    void progress(const std::string&) override {
        rowsDone += 1;
        console_.progress([&] {
            const double elapsed = Seconds(Clock::now() - start_);
            char text[160];
            std::snprintf(text, sizeof text, "%d/%d files  %.1f/%.1f MB  %.1f MB/s",
                          static_cast<int>(rowsDone), static_cast<int>(state_.PlannedCount),
                          Megabytes(bytesWritten), Megabytes(totalBytes_),
                          elapsed > 0 ? Megabytes(bytesWritten) / elapsed : 0.0);
            return std::string(text);
        });
    }
    void rowFailed(const FileError& error) override { console_.fail(error); }

    uint64_t bytesWritten = 0;
    int32_t rowsDone = 0;

private:
    Console& console_;
    const ConverterState& state_;
    KvxDecodeBmp decode_;
    uint64_t totalBytes_;
    Clock::time_point start_ = Clock::now();
};

// The decoder module for --verify, loaded on first use from its place beside the program, and
// kept for the life of the process: Qt is not made to unload.
KvxDecodeBmp LoadDecoder(std::string& problem) {
    static KvxDecodeBmp decode = nullptr;
    if (decode)
        return decode;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string path = (program.parent_path() / KVX_DECODER_PATH).lexically_normal();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module)
        decode = reinterpret_cast<KvxDecodeBmp>(::dlsym(module, kKvxDecodeBmpSymbol));
    if (!decode) {
        const char* why = ::dlerror();
        problem = "cannot load the bitmap decoder for --verify: " +
                  std::string(why ? why : path + ": no decoder in it");
    }
    return decode;
}

int Usage(std::FILE* err, const char* problem) {
    std::fprintf(err, "kvxextract: %s\nTry 'kvxextract --help' for more information.\n", problem);
    return kExitUsage;
}

} // namespace

int RunKvxExtract(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    bool verify = false;
    bool dryRun = false;
    bool optionsEnd = false;
    std::vector<std::string> folders;
    for (const std::string& arg : args) {
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, out);
            return kExitOk;
        } else if (!optionsEnd && arg == "--verify") {
            verify = true;
        } else if (!optionsEnd && arg == "--dry-run") {
            dryRun = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            return Usage(err, ("unknown option '" + arg + "'").c_str());
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.empty())
        return Usage(err, "no source folder given");
    if (!dryRun && folders.size() < 2)
        return Usage(err, "no target folder given");
    if (folders.size() > 2 || (dryRun && folders.size() > 1))
        return Usage(err, "too many arguments");
    for (const std::string& folder : folders) {
        if (folder.empty())
            return Usage(err, "an empty folder name");
    }

    KvxDecodeBmp decode = nullptr;
    if (verify && !dryRun) {
        std::string problem;
        decode = LoadDecoder(problem);
        if (!decode) {
            std::fprintf(err, "kvxextract: %s\n", problem.c_str());
            return kExitUsage;
        }
    }

    ConverterState state;
    state.SourceFolder = AsFolder(folders[0]);
    // A folder, a disc image or a folder inside one. The scan passes over a folder it cannot
    // list; the source itself must be readable, or an empty result would look like success.
    std::unique_ptr<SourceTree> source;
    try {
        source = OpenSource(state.SourceFolder);
        if (!source->openFolder(std::string()))
            throw FileError(FileError::Kind::Open, folders[0], errno, std::strerror(errno));
    } catch (const FileError& error) {
        std::fprintf(err, "kvxextract: cannot read the source folder or disc image '%s': %s\n",
                     error.path().c_str(), error.reason().c_str());
        return kExitUsage;
    }
    if (!dryRun) {
        state.TargetFolder = AsFolder(folders[1]);
        std::error_code ec;
        std::filesystem::create_directories(state.TargetFolder, ec);
        if (!std::filesystem::is_directory(state.TargetFolder, ec)) {
            std::fprintf(err, "kvxextract: cannot use the target folder '%s': %s\n",
                         folders[1].c_str(), ec ? ec.message().c_str() : "it is not a folder");
            return kExitUsage;
        }
    }

    Console console(err);
    const Clock::time_point start = Clock::now();
    VectorCatalogue catalogue;
    ScanReport scan(console);
    StartScan(state, catalogue, scan, *source);
    console.clearLine();

    if (dryRun) {
        std::fputs("name\tfname\tpath\ttype\n", out);
        for (const CatalogueRow& row : catalogue.rows)
            std::fprintf(out, "%s\t%s\t%s\t%s\n", row.name.c_str(), row.fname.c_str(),
                         row.path.c_str(), row.type.c_str());
        std::fprintf(out, "found %d packed images (%s) among %lld entries in %.2f s\n",
                     static_cast<int>(state.ImageCount), SizeText(state.ImageBytes).c_str(),
                     static_cast<long long>(scan.entries), Seconds(Clock::now() - start));
    } else {
        state.PlannedCount = state.ImageCount;
        const uint64_t payloadBytes =
            static_cast<uint64_t>(state.ImageBytes) - 12 * static_cast<uint64_t>(state.ImageCount);
        ConvertReport convert(console, state, decode, payloadBytes);
        ConvertOptions options;
        options.checkStructure = true;
        ConvertAll(state, catalogue, convert, options, *source);
        console.clearLine();
        const double elapsed = Seconds(Clock::now() - start);
        std::fprintf(out, "found %d packed images (%s) among %lld entries\n",
                     static_cast<int>(state.ImageCount), SizeText(state.ImageBytes).c_str(),
                     static_cast<long long>(scan.entries));
        std::fprintf(out, "wrote %d files (%.1f MB) to %s in %.2f s\n",
                     static_cast<int>(state.ConvertedCount), Megabytes(convert.bytesWritten),
                     state.TargetFolder.c_str(), elapsed);
    }
    if (console.failures > 0)
        std::fprintf(out, "%d failed\n", console.failures);
    std::fflush(out);
    return console.failures > 0 ? kExitFailures : kExitOk;
}

} // namespace kvx::tool
