#include "kvxextract/ExtractTool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/Scan.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "kvxextract/BmpDecoder.h"
#include "kvxextract/Options.h"
#include "kvxextract/StopSignals.h"
#include "kvxextract/TextEscape.h"

#ifndef KVX_VERSION
#define KVX_VERSION "unknown"
#endif

namespace kvx::tool {

namespace {

// The bytes a row's picture holds (its file less the 12-byte header), as the source knows them
// (a folder or a disc image); 0 when the file cannot be opened now.
uint64_t PayloadBytes(SourceTree& source, const CatalogueRow& row) {
    try {
        const uint64_t size = source.openFile(row.path, row.fname)->size();
        return size > 12 ? size - 12 : 0;
    } catch (const FileError&) {
        return 0;
    }
}

constexpr const char* kUsage =
    "Usage: kvxextract [OPTION]... SOURCE TARGET\n"
    "       kvxextract [OPTION]... IMAGE TARGET\n"
    "       kvxextract --dry-run [--json] SOURCE|IMAGE\n"
    "\n"
    "SOURCE is a folder or a disc image, read directly: an .iso; a raw .bin, .img or\n"
    ".mdf; a .cue sheet and its .bin (audio tracks passed over); or a folder inside\n"
    "one (GAME.cue/CG). Images are recognised by their content.\n"
    "\n"
    "Takes the pictures out of a game's data: searches the folder tree SOURCE for\n"
    "packed images (files whose names contain \".KVX\", in any case, holding a bitmap\n"
    "after a 12-byte header) and writes each as TARGET/<path>/<name>.BMP, at the\n"
    "same relative path, named after the packed file less its last four characters.\n"
    "The files are exactly those the window writes. Folders whose names begin with\n"
    "\".\" are not searched. SOURCE and TARGET are POSIX paths, taken as they are.\n"
    "\n"
    "Unlike the window, kvxextract goes on past a file it cannot read, a folder it\n"
    "cannot list and a picture that is not a well-formed bitmap: each failure is\n"
    "reported with its path and reason, and nothing is left under that picture's\n"
    "name (an older file of that name stays as it was). Two packed images that would\n"
    "make one output name (A.KVX and A.kvx) are found before anything is written:\n"
    "the first found is written, each later one is reported. A file is written under\n"
    "its name only when it is whole; an interrupted run (Ctrl-C, SIGTERM, SIGHUP)\n"
    "leaves no partial file, and a replaced file keeps its permissions. TARGET is\n"
    "made when there is something to write; it may lie inside SOURCE (a warning says\n"
    "so).\n"
    "\n"
    "Options:\n"
    "  -n, --skip-existing  leave an output that exists as it is (counted as\n"
    "                       skipped), so an interrupted run can be resumed; by\n"
    "                       default it is replaced\n"
    "      --format=FORMAT  bmp (the default: the bitmap's bytes, unchanged) or png\n"
    "                       (the same picture as NAME.PNG, decoded with the window's\n"
    "                       bitmap reader, alpha kept where the bitmap has it)\n"
    "      --verify         also decode every picture with the window's bitmap\n"
    "                       reader before writing it; without it the bitmap's\n"
    "                       headers are checked, nothing is decoded\n"
    "      --dry-run        search only, and print the catalogue: name, fname, path\n"
    "                       and type of each packed image, tab-separated, with '\\'\n"
    "                       written as \"\\\\\", a tab as \"\\t\", a newline as \"\\n\" and a\n"
    "                       carriage return as \"\\r\"\n"
    "      --json           print one JSON object per line on standard output: for\n"
    "                       each packed image {\"type\":\"file\", \"source\", \"output\",\n"
    "                       \"bytes\", \"status\" (written, skipped, failed; found with\n"
    "                       --dry-run), \"error\" for a failure}, for a folder or file\n"
    "                       the search could not read {\"type\":\"error\", \"source\",\n"
    "                       \"error\"}, and at the end {\"type\":\"summary\", ...}; other\n"
    "                       messages go to standard error. Names are UTF-8; a byte\n"
    "                       of a name that is not UTF-8 (Shift-JIS, say) is written\n"
    "                       as \\udcXX, XX being the byte, so every name reads back\n"
    "                       exactly: U+DC80 to U+DCFF each stand for one byte\n"
    "  -q, --quiet          print errors only\n"
    "  -v, --verbose        print a line for every file written or skipped\n"
    "      --progress       show the progress line even when standard error is no\n"
    "                       terminal\n"
    "      --no-progress    never show the progress line\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "On a terminal a progress line shows the share of bytes done, files, rate, time\n"
    "left and the current file; a summary is printed at the end (packed images\n"
    "found, files written, skipped and failed, size, seconds). Names shown on a\n"
    "terminal have control characters and bytes that are not UTF-8 written as \\xNN.\n"
    "\n"
    "Exit status: 0 when every packed image was written (or skipped), 1 when any\n"
    "failed or a folder could not be searched, 2 on a usage error or a source or\n"
    "target folder that cannot be used, 128 + the signal when stopped by one (130\n"
    "for Ctrl-C).\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// "1 file", "2 files".
std::string Count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Size(uint64_t bytes) {
    return SizeText(static_cast<int64_t>(bytes));
}

std::string Describe(const FileError& error) {
    const std::string path = "'" + error.path() + "'";
    switch (error.kind()) {
    case FileError::Kind::Open:
        return "cannot open " + path + ": " + error.reason();
    case FileError::Kind::Create:
        return "cannot create " + path + ": " + error.reason();
    case FileError::Kind::Read:
        return "cannot read " + path + ": " + error.reason();
    case FileError::Kind::Write:
        return "cannot write " + path + ": " + error.reason();
    case FileError::Kind::Truncated:
        return path + " is too short to be a packed image: " + error.reason();
    case FileError::Kind::InvalidImage:
        return path + " is not a valid bitmap: " + error.reason();
    }
    return path + ": " + error.reason();
}

// A folder argument as the core wants it: a POSIX path ending with exactly one "/". No drive or
// UNC form applies: "x:" is a folder named "x:".
std::string AsFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path != "/")
        path += '/';
    return path;
}

bool IsTerminal(std::FILE* stream) {
    const int fd = ::fileno(stream);
    return fd >= 0 && ::isatty(fd);
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "signal " + std::to_string(signal);
}

// Thrown from the scan's observer when a stopping signal came.
struct Interrupted {};

// Where each kind of text goes, and the progress line. Human messages go to standard output
// (standard error with --json, which keeps standard output for the objects); errors and the
// progress line always go to standard error.
class Console {
public:
    Console(const Options& options, std::FILE* out, std::FILE* err)
        : options_(options), out_(out), err_(err), human_(options.json ? err : out),
          errTerminal_(IsTerminal(err)), humanTerminal_(IsTerminal(human_)) {
        live_ = options.progress == Options::Progress::On ||
                (options.progress == Options::Progress::Auto && errTerminal_ && !options.quiet);
    }

    void error(const std::string& text) {
        clearLine();
        std::fprintf(err_, "kvxextract: %s\n", shown(text, errTerminal_).c_str());
        failures += 1;
    }
    void warning(const std::string& text) {
        if (options_.quiet)
            return;
        clearLine();
        std::fprintf(err_, "kvxextract: warning: %s\n", shown(text, errTerminal_).c_str());
    }
    // A line of the summary or of --verbose.
    void say(const std::string& text) {
        if (options_.quiet)
            return;
        // Standard output is often the same terminal as the progress line.
        clearLine();
        std::fprintf(human_, "%s\n", shown(text, humanTerminal_).c_str());
    }
    void json(const std::string& object) {
        if (!options_.json)
            return;
        clearLine();
        std::fprintf(out_, "%s\n", object.c_str());
    }

    // Shows the text made by makeText as the progress line, at most ten times a second.
    template <typename MakeText> void progress(MakeText makeText) {
        if (!live_)
            return;
        const Clock::time_point now = Clock::now();
        if (now - lastShown_ < std::chrono::milliseconds(100))
            return;
        lastShown_ = now;
        const std::string line = makeText(width() - 1);
        std::fprintf(err_, "\r%s\033[K", line.c_str());
        std::fflush(err_);
        showing_ = true;
    }
    // Takes the progress line away for a message; it comes back at its next update.
    void clearLine() {
        if (showing_) {
            std::fputs("\r\033[K", err_);
            std::fflush(err_);
            showing_ = false;
        }
    }
    // Takes the progress line away at the end of the search or the conversion: the next one
    // shows at once.
    void endPhase() {
        clearLine();
        lastShown_ = Clock::time_point{};
    }
    // A name as the progress line shows it.
    std::string progressName(const std::string& name) const { return TerminalText(name); }

    int failures = 0;

private:
    static std::string shown(const std::string& text, bool terminal) {
        return terminal ? TerminalText(text) : text;
    }
    std::size_t width() const {
        struct winsize size = {};
        if (::ioctl(::fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 10)
            return size.ws_col;
        if (const char* columns = std::getenv("COLUMNS")) {
            const long n = std::atol(columns);
            if (n > 10 && n < 10000)
                return static_cast<std::size_t>(n);
        }
        return 80;
    }

    const Options& options_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* human_;
    bool errTerminal_;
    bool humanTerminal_;
    bool live_ = false;
    bool showing_ = false;
    Clock::time_point lastShown_{};
};

std::string FileObject(const std::string& source, const std::string& output, uint64_t bytes,
                       const char* status, const std::string& error = std::string()) {
    std::string json = "{\"type\":\"file\",\"source\":" + JsonString(source) +
                       ",\"output\":" + JsonString(output) + ",\"bytes\":" + std::to_string(bytes) +
                       ",\"status\":\"" + status + "\"";
    if (!error.empty())
        json += ",\"error\":" + JsonString(error);
    return json + "}";
}

class ScanReport final : public ScanObserver {
public:
    explicit ScanReport(Console& console) : console_(console) {}

    void fileVisited(const std::string&) override { checkStop(); }
    void entryDone(const ConverterState& state) override {
        checkStop();
        entries += 1;
        console_.progress([&](std::size_t) {
            return "searching: " + Count(entries, "entry", "entries") + ", " +
                   Count(state.ImageCount, "packed image", "packed images") + " (" +
                   Size(static_cast<uint64_t>(state.ImageBytes)) + ")";
        });
    }
    void candidateFailed(const FileError& error) override { report(error); }
    void folderFailed(const FileError& error) override {
        report(FileError(error.kind(), error.path(), error.errorNumber(),
                         error.reason() + "; the folder is not searched"));
    }

    int64_t entries = 0;

private:
    static void checkStop() {
        if (StopSignals::received() != 0)
            throw Interrupted{};
    }
    void report(const FileError& error) {
        const std::string text = Describe(error);
        console_.error(text);
        console_.json("{\"type\":\"error\",\"source\":" + JsonString(error.path()) +
                      ",\"error\":" + JsonString(text) + "}");
    }

    Console& console_;
};

// The module with the window's bitmap reader and Qt's PNG writer, loaded on first use from its
// place beside the program and kept for the life of the process: Qt is not made to unload.
struct Decoder {
    KvxDecodeBmp decode = nullptr;
    KvxBmpToPng toPng = nullptr;
};

const Decoder* LoadDecoder(std::string& problem) {
    static Decoder decoder;
    if (decoder.decode && decoder.toPng)
        return &decoder;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string path = (program.parent_path() / KVX_DECODER_PATH).lexically_normal();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module) {
        decoder.decode = reinterpret_cast<KvxDecodeBmp>(::dlsym(module, kKvxDecodeBmpSymbol));
        decoder.toPng = reinterpret_cast<KvxBmpToPng>(::dlsym(module, kKvxBmpToPngSymbol));
    }
    if (!decoder.decode || !decoder.toPng) {
        const char* why = ::dlerror();
        problem = "cannot load the bitmap decoder: " +
                  std::string(why ? why : path + ": no decoder in it");
        return nullptr;
    }
    return &decoder;
}

class ConvertReport final : public ConvertObserver {
public:
    // decode: the window's decoder for --verify, or null.
    ConvertReport(Console& console, const ConverterState& state, KvxDecodeBmp decode,
                  uint64_t totalBytes)
        : console_(console), state_(state), decode_(decode), totalBytes_(totalBytes) {}

    bool wantsPayload() const override { return decode_ != nullptr; }
    bool stopRequested() const override { return StopSignals::received() != 0; }
    void starting(const std::string& source, const std::string& output) override {
        source_ = source;
        output_ = output;
        rowDone_ = 0;
        rowTotal_ = 0;
        showProgress();
    }
    void copied(uint64_t done, uint64_t total) override {
        rowDone_ = done;
        rowTotal_ = total;
        showProgress();
    }
    void preview(int32_t, int32_t, std::span<const uint8_t> payload) override {
        if (!decode_)
            return;
        char reason[512] = "";
        if (!decode_(payload.data(), payload.size(), reason, sizeof reason))
            throw FileError(FileError::Kind::InvalidImage, std::string(), 0,
                            std::string("the window's bitmap reader refuses it: ") + reason);
    }
    void written(const std::string& output, uint64_t bytes) override {
        bytesWritten += bytes;
        finishRow();
        console_.json(FileObject(source_, output, bytes, "written"));
        if (verbose)
            console_.say("wrote '" + output + "' (" + Size(bytes) + ")");
    }
    void skipped(const std::string& output) override {
        skippedCount += 1;
        struct stat st;
        if (::stat(source_.c_str(), &st) == 0 && st.st_size > 12)
            rowTotal_ = static_cast<uint64_t>(st.st_size) - 12;
        finishRow();
        console_.json(FileObject(source_, output, 0, "skipped"));
        if (verbose)
            console_.say("skipped '" + output + "': it exists");
    }
    void rowFailed(const FileError& error) override {
        failedCount += 1;
        finishRow();
        const std::string text = Describe(error);
        console_.error(text);
        console_.json(FileObject(source_, output_, 0, "failed", text));
    }
    void progress(const std::string&) override { rowsDone += 1; }

    bool verbose = false;
    uint64_t bytesWritten = 0;
    int64_t rowsDone = 0;
    int64_t skippedCount = 0;
    int64_t failedCount = 0;

private:
    void finishRow() {
        payloadDone_ += rowTotal_;
        rowDone_ = rowTotal_ = 0;
    }
    void showProgress() {
        console_.progress([&](std::size_t columns) {
            const uint64_t done = payloadDone_ + rowDone_;
            const double elapsed = Seconds(Clock::now() - start_);
            const double rate = elapsed > 0.05 ? static_cast<double>(done) / elapsed : 0.0;
            const int percent =
                totalBytes_ > 0
                    ? static_cast<int>(std::min<uint64_t>(done, totalBytes_) * 100 / totalBytes_)
                    : 0;
            char head[64];
            std::snprintf(head, sizeof head, "[%3d%%] ", percent);
            std::string left = "--:--";
            if (rate > 0 && totalBytes_ >= done) {
                const auto seconds = static_cast<long long>((totalBytes_ - done) / rate);
                char clock[32];
                std::snprintf(clock, sizeof clock, "%lld:%02lld", seconds / 60, seconds % 60);
                left = clock;
            }
            std::string line =
                head +
                std::to_string(rowsDone + 1 > state_.PlannedCount ? state_.PlannedCount
                                                                  : rowsDone + 1) +
                "/" + Count(state_.PlannedCount, "file", "files") + "  " +
                Size(static_cast<uint64_t>(rate)) + "/s  " + left + " left  ";
            const std::size_t used = DisplayWidth(line);
            if (used < columns)
                line += KeepEnd(console_.progressName(source_), columns - used);
            return line;
        });
    }

    Console& console_;
    const ConverterState& state_;
    KvxDecodeBmp decode_;
    uint64_t totalBytes_;
    uint64_t payloadDone_ = 0; // payload bytes of the rows finished
    uint64_t rowDone_ = 0;
    uint64_t rowTotal_ = 0;
    std::string source_;
    std::string output_;
    Clock::time_point start_ = Clock::now();
};

int Usage(std::FILE* err, const std::string& problem) {
    std::fprintf(err, "kvxextract: %s\nTry 'kvxextract --help' for more information.\n",
                 (IsTerminal(err) ? TerminalText(problem) : problem).c_str());
    return kExitUsage;
}

// Why folder (as given) cannot take the outputs, found without making anything: it, or the
// nearest of its parents that exists, must be a folder this process may write in. Empty when
// it can.
std::string TargetProblem(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (;;) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return "'" + path + "': " + std::strerror(ENOTDIR);
            // The effective rights: root without its read and write capabilities is refused too.
            if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                return "'" + path + "': " + std::strerror(errno);
            return std::string();
        }
        if (errno != ENOENT)
            return "'" + path + "': " + std::strerror(errno);
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            path = ".";
        else if (slash == 0)
            path = "/";
        else
            path.erase(slash);
    }
}

// Whether the target lies inside the source (or is it), by their real paths.
bool InsideSource(const std::string& source, const std::string& target) {
    std::error_code ec;
    const std::string from = std::filesystem::canonical(source, ec).string();
    if (ec)
        return false;
    const std::string to = std::filesystem::weakly_canonical(target, ec).string();
    if (ec)
        return false;
    return to == from || to.starts_with(from == "/" ? from : from + "/");
}

// Keeps the first row of each output name; reports each later one, naming both packed files.
VectorCatalogue WithoutCollisions(const VectorCatalogue& catalogue, const ConverterState& state,
                                  const std::string& extension, Console& console,
                                  const std::string& outputRoot) {
    VectorCatalogue kept;
    std::map<std::string, std::size_t> firstOf; // output relative to the target -> row
    for (std::size_t i = 0; i < catalogue.rows.size(); ++i) {
        const CatalogueRow& row = catalogue.rows[i];
        const std::string output = row.path + row.name + extension;
        const auto [at, isNew] = firstOf.emplace(output, i);
        if (isNew) {
            kept.rows.push_back(row);
            continue;
        }
        const CatalogueRow& first = catalogue.rows[at->second];
        const std::string source = state.SourceFolder + row.path + row.fname;
        const std::string text = "'" + source + "' is not written: it would make '" + outputRoot +
                                 output + "' as '" + state.SourceFolder + first.path + first.fname +
                                 "' does";
        console.error(text);
        console.json(FileObject(source, outputRoot + output, 0, "failed", text));
    }
    return kept;
}

std::string JsonSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

int RunKvxExtract(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const ParsedOptions parsed = ParseOptions(args);
    if (!parsed.problem.empty())
        return Usage(err, parsed.problem);
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(kUsage, out);
        return kExitOk;
    }
    if (options.version) {
        std::fputs("kvxextract (kvxconv) " KVX_VERSION "\n", out);
        return kExitOk;
    }
    const bool png = options.format == Options::Format::Png;
    const std::string extension = png ? ".PNG" : ".BMP";

    const Decoder* decoder = nullptr;
    if ((options.verify || png) && !options.dryRun) {
        std::string problem;
        decoder = LoadDecoder(problem);
        if (!decoder) {
            std::fprintf(err, "kvxextract: %s\n", problem.c_str());
            return kExitUsage;
        }
    }

    Console console(options, out, err);
    ConverterState state;
    state.SourceFolder = AsFolder(options.source);
    // A folder, a disc image or a folder inside one. The scan reports a folder it cannot list
    // and goes on; the source itself must be readable, or an empty result would look like
    // success.
    std::unique_ptr<SourceTree> source;
    try {
        source = OpenSource(state.SourceFolder);
        if (!source->openFolder(std::string()))
            throw FileError(FileError::Kind::Open, options.source, ENOENT, std::strerror(ENOENT));
    } catch (const FileError& error) {
        console.error("cannot read the source folder or disc image '" + options.source +
                      "': " + error.reason());
        return kExitUsage;
    }
    if (!options.dryRun) {
        state.TargetFolder = AsFolder(options.target);
        const std::string problem = TargetProblem(state.TargetFolder);
        if (!problem.empty()) {
            console.error("cannot use the target folder " + problem);
            return kExitUsage;
        }
        if (InsideSource(state.SourceFolder, state.TargetFolder))
            console.warning("the target folder '" + options.target +
                            "' lies inside the source folder; what is written there holds no "
                            "packed image and is not searched as one");
    }

    const StopSignals signals;
    const Clock::time_point start = Clock::now();
    VectorCatalogue catalogue;
    ScanReport scan(console);
    bool interrupted = false;
    try {
        StartScan(state, catalogue, scan, *source);
    } catch (const Interrupted&) {
        interrupted = true;
    }
    console.endPhase();
    const std::string found = "found " + Count(state.ImageCount, "packed image", "packed images") +
                              " (" + Size(static_cast<uint64_t>(state.ImageBytes)) + ") among " +
                              Count(scan.entries, "entry", "entries");

    const VectorCatalogue toWrite = WithoutCollisions(
        catalogue, state, extension, console, options.dryRun ? std::string() : state.TargetFolder);

    if (options.dryRun) {
        if (options.json) {
            // One object for each packed image: those refused for their name have theirs.
            for (const CatalogueRow& row : toWrite.rows) {
                const std::string file = state.SourceFolder + row.path + row.fname;
                const uint64_t bytes = PayloadBytes(*source, row);
                console.json(FileObject(file, row.path + row.name + extension, bytes, "found"));
            }
        } else {
            std::fputs("name\tfname\tpath\ttype\n", out);
            for (const CatalogueRow& row : catalogue.rows)
                std::fprintf(out, "%s\t%s\t%s\t%s\n", TsvField(row.name).c_str(),
                             TsvField(row.fname).c_str(), TsvField(row.path).c_str(),
                             TsvField(row.type).c_str());
        }
        const double elapsed = Seconds(Clock::now() - start);
        // The table keeps standard output to itself.
        if (!options.quiet)
            std::fprintf(err, "kvxextract: %s in %.2f s\n", found.c_str(), elapsed);
        console.json("{\"type\":\"summary\",\"found\":" + std::to_string(state.ImageCount) +
                     ",\"bytes\":" + std::to_string(state.ImageBytes) +
                     ",\"entries\":" + std::to_string(scan.entries) + ",\"failed\":" +
                     std::to_string(console.failures) + ",\"seconds\":" + JsonSeconds(elapsed) +
                     (interrupted
                          ? ",\"stopped\":" + JsonString(SignalName(StopSignals::received()))
                          : std::string()) +
                     "}");
    } else {
        state.PlannedCount = static_cast<int32_t>(toWrite.rows.size());
        const bool writing = !interrupted && !toWrite.rows.empty();
        uint64_t payloadBytes = 0;
        if (writing) {
            // The target is made only now that there is something to write, and checked before
            // the first row: a folder that cannot take the outputs fails once, not once a row.
            try {
                PrepareTargetFolder(state.TargetFolder);
            } catch (const FileError& error) {
                console.error("cannot use the target folder '" + error.path() +
                              "': " + error.reason());
                return kExitUsage;
            }
            for (const CatalogueRow& row : toWrite.rows) {
                payloadBytes += PayloadBytes(*source, row);
            }
        }
        // Writing PNG decodes every picture with the same reader already: --verify adds nothing.
        ConvertReport convert(console, state,
                              decoder && options.verify && !png ? decoder->decode : nullptr,
                              payloadBytes);
        convert.verbose = options.verbose;
        if (writing) {
            ConvertOptions convertOptions;
            convertOptions.checkStructure = true;
            convertOptions.skipExisting = options.skipExisting;
            convertOptions.extension = extension;
            if (png) {
                const KvxBmpToPng toPng = decoder->toPng;
                convertOptions.encode = [toPng](std::span<const uint8_t> bitmap) {
                    std::vector<uint8_t> encoded;
                    char reason[512] = "";
                    const auto sink = [](void* context, const uint8_t* data, std::size_t size) {
                        auto* into = static_cast<std::vector<uint8_t>*>(context);
                        into->insert(into->end(), data, data + size);
                    };
                    if (!toPng(bitmap.data(), bitmap.size(), sink, &encoded, reason, sizeof reason))
                        throw FileError(FileError::Kind::InvalidImage, std::string(), 0,
                                        std::string("the window's bitmap reader refuses it: ") +
                                            reason);
                    return encoded;
                };
            }
            ConvertAll(state, toWrite, convert, convertOptions, *source);
            interrupted = StopSignals::received() != 0;
        }
        console.endPhase();
        const double elapsed = Seconds(Clock::now() - start);
        console.say(found);
        std::string wrote = "wrote " + Count(state.ConvertedCount, "file", "files") + " (" +
                            Size(convert.bytesWritten) + ") to " + state.TargetFolder + " in ";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", elapsed);
        console.say(wrote + seconds);
        if (convert.skippedCount > 0)
            console.say("skipped " + Count(convert.skippedCount, "file", "files") +
                        " that existed");
        const int failed = console.failures;
        if (failed > 0)
            console.say(std::to_string(failed) + " failed");
        console.json("{\"type\":\"summary\",\"found\":" + std::to_string(state.ImageCount) +
                     ",\"written\":" + std::to_string(state.ConvertedCount) +
                     ",\"skipped\":" + std::to_string(convert.skippedCount) + ",\"failed\":" +
                     std::to_string(failed) + ",\"bytes\":" + std::to_string(convert.bytesWritten) +
                     ",\"seconds\":" + JsonSeconds(elapsed) +
                     (interrupted
                          ? ",\"stopped\":" + JsonString(SignalName(StopSignals::received()))
                          : std::string()) +
                     "}");
    }
    if (interrupted) {
        const int signal = StopSignals::received();
        std::fprintf(err, "kvxextract: stopped by %s\n", SignalName(signal).c_str());
        std::fflush(out);
        return 128 + signal;
    }
    std::fflush(out);
    return console.failures > 0 ? kExitFailures : kExitOk;
}

} // namespace kvx::tool
