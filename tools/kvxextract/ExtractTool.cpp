// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/ExtractTool.h"

#include <sched.h>
#include <signal.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/BmpReader.h"
#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/PathGlob.h"
#include "core/Scan.h"
#include "core/SourceTree.h"
#include "disc/Intl.h"
#include "kvxextract/BmpDecoder.h"
#include "kvxextract/CatalogueChecks.h"
#include "kvxextract/Console.h"
#include "kvxextract/Options.h"
#include "kvxextract/Reports.h"
#include "kvxextract/StopSignals.h"
#include "kvxextract/TextEscape.h"
#include "png/PngWriter.h"

#ifndef KVX_VERSION
// Carries one extraction from the command line to the exit code. RunKvxExtract parses the options,
// opens the source, scans it into a catalogue, applies the include and exclude rules, sets aside
// rows whose output names collide, and then either lists the rest (dry run) or converts them.
// ConverterState carries the folders and counts between these steps, while Console counts the
// failures that decide the exit code. A scan stopped by a signal still goes through the filtering
// and the summary, but nothing is converted. Once the scan has begun, the exit code is settled at
// the end, except when the target folder cannot be prepared.
#define KVX_VERSION "unknown"
#endif

namespace kvx::tool {

namespace {

// The bytes a row's picture holds (its file less the 12-byte header), as the source knows them
// (a folder or a disc image); 0 when the file cannot be opened now.
uint64_t PayloadBytes(SourceTree& source, const CatalogueRow& row) {
    try {
        const uint64_t size = source.openFile(row.path, row.fname)->size();
        // A file of 1036 bytes gives 1024. The test comes before the subtraction because size is
        // unsigned: a file of 5 bytes would otherwise wrap round to a huge number instead of
        // giving 0.
        return size > 12 ? size - 12 : 0;
    } catch (const FileError&) {
        return 0;
    }
}

// One paragraph a message, so that a change of one leaves the others translated.
constexpr const char* kUsage[] = {
    N_("Usage: kvxextract [OPTION]... SOURCE TARGET\n"
       "       kvxextract [OPTION]... IMAGE TARGET\n"
       "       kvxextract --dry-run [--json] SOURCE|IMAGE\n"),
    N_("SOURCE is a folder or a disc image, read directly: an .iso; a raw .bin, .img or\n"
       ".mdf (sectors of 2048, 2336, 2352 or 2448 bytes); a .cue sheet with its .bin\n"
       "files; an .mds with its .mdf; a .ccd with its .img; an .nrg; a .toc with\n"
       "its data file; or a folder inside one (GAME.cue/CG). Images are recognised by\n"
       "their content; of a disc with several sessions, the last session's data track\n"
       "is read, as a drive shows it.\n"),
    N_("Takes the pictures out of a game's data: searches the folder tree SOURCE for\n"
       "packed images (files whose names contain \".KVX\", in any case, holding a bitmap\n"
       "after a 12-byte header) and writes each as TARGET/<path>/<name>.BMP, at the\n"
       "same relative path, named after the packed file less its last four characters.\n"
       "The files are exactly those the window writes. Folders whose names begin with\n"
       "\".\" are not searched. SOURCE and TARGET are POSIX paths, taken as they are.\n"),
    N_("Unlike the window, kvxextract goes on past a file it cannot read, a folder it\n"
       "cannot list and a picture that is not a well-formed bitmap: each failure is\n"
       "reported with its path and reason, and nothing is left under that picture's\n"
       "name (an older file of that name stays as it was). Two packed images that would\n"
       "make one output name (A.KVX and A.kvx) are found before anything is written:\n"
       "the first found is written, each later one is reported. A file is written under\n"
       "its name only when it is whole; an interrupted run (Ctrl-C, SIGTERM, SIGHUP)\n"
       "leaves no partial file, and a replaced file keeps its permissions. TARGET is\n"
       "made when there is something to write; it may lie inside SOURCE (a warning says\n"
       "so).\n"),
    N_("Options:\n"
       "  -n, --skip-existing  leave an output that exists as it is (counted as\n"
       "                       skipped), so an interrupted run can be resumed; by\n"
       "                       default it is replaced\n"
       "      --format=FORMAT  bmp (the default: the bitmap's bytes, unchanged) or png\n"
       "                       (the same picture as NAME.PNG, alpha kept where the\n"
       "                       bitmap has it, a palette where that is smaller)\n"
       "  -j, --jobs=N         encode N pictures at once with --format=png (default:\n"
       "                       as many as the processors the run may use); the report\n"
       "                       comes in the same order all the same\n"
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
       "  -V, --version        show the version and exit\n"),
    N_("Choosing what is written:\n"
       "      --include=GLOB   write the packed images whose path below SOURCE matches\n"
       "      --exclude=GLOB   GLOB, or leave them out; repeated, the first rule that\n"
       "                       matches decides, and a file no rule matches is written.\n"
       "                       '*' and '?' match within one name, '**' across folders\n"
       "                       ('**/' also none), '\\' takes the next character as it\n"
       "                       is; letters match in either case; a GLOB ending in '/'\n"
       "                       is all below that folder. With --dry-run the catalogue\n"
       "                       lists only what would be written. For example:\n"
       "                       --include='CG/EV/**' --exclude='**' writes CG/EV only\n"),
    N_("On a terminal a progress line shows the share of bytes done, files, rate, time\n"
       "left and the current file; a summary is printed at the end (packed images\n"
       "found, files written, skipped and failed, size, seconds). Names shown on a\n"
       "terminal have control characters, the characters that change the direction\n"
       "of text and bytes that are not UTF-8 written as \\xNN.\n"),
    N_("Exit status: 0 when every packed image was written (or skipped), 1 when any\n"
       "failed (two that would make one name included, and one whose output would\n"
       "take the place of the file it is read from) or a folder could not be\n"
       "searched, 2 on a usage error, a source or target folder that cannot be used\n"
       "or standard output that cannot be written, 128 + the signal when stopped by\n"
       "one (130 for Ctrl-C).\n"),
};

// The names are left untranslated, since the same text goes into the JSON summary's "stopped"
// field as well as the closing message. A signal without a case here reads as "signal" and its
// number.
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

// The module with Qt's bitmap reader, loaded on first use from its
// place beside the program and kept for the life of the process: Qt is not made to unload.
struct Decoder {
    // Null until a load has succeeded; LoadDecoder uses it as its mark that the work is done.
    KvxDecodeBmp decode = nullptr;
};

// Returns the shared decoder, or null with the reason in problem. A success is remembered in the
// static object; after a failure decode is still null, so a later call tries the load again.
const Decoder* LoadDecoder(std::string& problem) {
    static Decoder decoder;
    if (decoder.decode)
        return &decoder;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The module's place is given relative to the program's folder, not the working directory, so
    // the program finds it wherever it is started from. lexically_normal() folds any ".." in the
    // text of the path.
    const std::string path = (program.parent_path() / KVX_DECODER_PATH).lexically_normal();
    // RTLD_NOW resolves the module's symbols here, so a missing library is reported before any
    // picture is handled. RTLD_LOCAL keeps its symbols out of later lookups by other modules.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module) {
        decoder.decode = reinterpret_cast<KvxDecodeBmp>(::dlsym(module, kKvxDecodeBmpSymbol));
    }
    if (!decoder.decode) {
        // One call serves both failures, because dlerror() describes the latest of dlopen() and
        // dlsym(). It may return null when the symbol was found but its value is null, and then
        // the message is made from the path.
        const char* why = ::dlerror();
        problem =
            intl::Format(_("cannot load the bitmap decoder: %s"),
                         why ? why : intl::Format(_("%s: no decoder in it"), path.c_str()).c_str());
        return nullptr;
    }
    return &decoder;
}

// The processors this process may run on (fewer than the machine's under taskset or a
// container's limit).
int ProcessorsToUse() {
    // CPU_COUNT counts the processors in the affinity mask: a process confined to processors 2 and
    // 3 gets 2. If the mask cannot be read, the machine's own count is used, and since
    // hardware_concurrency() may return 0 for unknown, both ways are held to at least 1.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Returns the exit code as well as printing, so that a caller can end with one return statement.
// It takes the stream itself because the options did not parse and there is no Console yet, hence
// its own terminal check and escaping.
int Usage(std::FILE* err, const std::string& problem) {
    std::fprintf(err, "kvxextract: %s\n%s\n",
                 (IsTerminal(err) ? TerminalText(problem) : problem).c_str(),
                 _("Try 'kvxextract --help' for more information."));
    return kExitUsage;
}

std::string JsonSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

// The order of the steps matters: whatever can refuse the run cheaply (options, decoder, source,
// target) comes before the scan, and the target folder is made only after it.
int RunKvxExtract(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const ParsedOptions parsed = ParseOptions(args);
    if (!parsed.problem.empty())
        return Usage(err, parsed.problem);
    // A reference into parsed, which lives until the function returns; the console keeps a
    // reference to the same object.
    const Options& options = parsed.options;
    Console console(options, out, err);
    // Comes before any look at the folders, because ParseOptions returns without checking or
    // filling them when help or version was asked for.
    if (options.help || options.version) {
        if (options.help) {
            std::string usage;
            // Each paragraph is translated on its own and a newline is put before all but the
            // first, so the paragraphs are parted by a blank line.
            for (std::size_t i = 0; i < std::size(kUsage); ++i)
                usage += (i > 0 ? "\n" : "") + std::string(_(kUsage[i]));
            console.table(usage);
        } else {
            console.table("kvxextract (kvxconv) " KVX_VERSION "\n");
        }
        return console.finishOutput() ? kExitOk : kExitUsage;
    }
    const bool png = options.format == Options::Format::Png;
    // The collision check, the output names in the JSON objects and the conversion all use this
    // one value. If they differed, names could be checked for a clash under one extension and
    // written under another.
    const std::string extension = png ? ".PNG" : ".BMP";

    const Decoder* decoder = nullptr;
    // Loaded before the source is opened, so a missing decoder ends the run at once and not after
    // a long scan. With PNG output or a dry run it is not needed and is not loaded.
    if (options.verify && !png && !options.dryRun) {
        std::string problem;
        decoder = LoadDecoder(problem);
        if (!decoder) {
            std::fprintf(err, "kvxextract: %s\n", problem.c_str());
            return kExitUsage;
        }
    }

    ConverterState state;
    state.SourceFolder = AsFolder(options.source);
    // A folder, a disc image or a folder inside one. The scan reports a folder it cannot list
    // and goes on; the source itself must be readable, or an empty result would look like
    // success.
    std::unique_ptr<SourceTree> source;
    try {
        source = OpenSource(state.SourceFolder);
        // The empty path is the root of the source. A null result is turned into the same
        // exception type as a failed open, so one handler reports both.
        if (!source->openFolder(std::string()))
            throw FileError(FileError::Kind::Open, options.source, ENOENT, std::strerror(ENOENT));
    } catch (const FileError& error) {
        console.error(intl::Format(_("cannot read the source folder or disc image '%s': %s"),
                                   options.source.c_str(), error.reason().c_str()));
        return kExitUsage;
    }
    if (!options.dryRun) {
        state.TargetFolder = AsFolder(options.target);
        // Only a check at this point: the folder itself is made by PrepareTargetFolder once the
        // scan has found something to write.
        const std::string problem = TargetProblem(options.target);
        if (!problem.empty()) {
            console.error(intl::Format(_("cannot use the target folder '%s': %s"),
                                       options.target.c_str(), problem.c_str()));
            return kExitUsage;
        }
        if (InsideSource(state.SourceFolder, state.TargetFolder))
            console.warning(intl::Format(_("the target folder '%s' lies inside the source "
                                           "folder; what is written there holds no packed image "
                                           "and is not searched as one"),
                                         options.target.c_str()));
    }

    // Declared at function level so that it lives through the scan, the conversion and the final
    // report, which reads the signal's number through received().
    const StopSignals signals;
    // The clock starts after the source has been opened and the target checked, so the reported
    // seconds cover the search, the filtering and the conversion.
    const Clock::time_point start = Clock::now();
    VectorCatalogue catalogue;
    ScanReport scan(console);
    bool interrupted = false;
    try {
        StartScan(state, catalogue, scan, *source);
    } catch (const Interrupted&) {
        // The rows and counts gathered before the stop are kept. The code below still filters and
        // summarises them, and a dry run still lists them.
        interrupted = true;
    }
    console.endPhase();
    // Built from the scan's own totals, before any rule is applied, so the packed images left out
    // by --include and --exclude are counted in it.
    const std::string found =
        intl::Format(_("found %s (%s) among %s"),
                     Count(state.ImageCount, "packed image", "packed images").c_str(),
                     Size(static_cast<uint64_t>(state.ImageBytes)).c_str(),
                     Count(scan.entries, "entry", "entries").c_str());

    // The rules choose before the names are checked: a packed image left out cannot collide.
    PathFilter filter;
    for (const PathRule& rule : options.rules) {
        if (rule.include)
            filter.include(rule.pattern);
        else
            filter.exclude(rule.pattern);
    }
    VectorCatalogue chosen;
    for (CatalogueRow& row : catalogue.rows)
        if (filter.takes(row.path + row.fname))
            chosen.rows.push_back(std::move(row));
    // Moving a row out leaves an emptied element behind, so catalogue.rows still has its full
    // size: 10 rows with 7 chosen give 3. This has to be worked out before the clear() below.
    const std::size_t leftOut = catalogue.rows.size() - chosen.rows.size();
    catalogue.rows.clear();
    // The summary's first line says how many the rules left out.
    const std::string foundLine =
        filter.empty()
            ? found
            : intl::Format(_("%s; %zu excluded by --include/--exclude"), found.c_str(), leftOut);
    // Begins with its own comma so that it can be spliced in after another member of the summary
    // object; without rules the "excluded" key is left out altogether.
    const std::string chosenJson =
        filter.empty() ? std::string() : ",\"excluded\":" + std::to_string(leftOut);

    // From here on chosen holds what the rules let through, and toWrite what is left of it once
    // rows with clashing output names are set aside.
    const VectorCatalogue toWrite = WithoutCollisions(
        chosen, state, extension, console, options.dryRun ? std::string() : state.TargetFolder);

    if (options.dryRun) {
        if (options.json) {
            // One object for each packed image: those refused for their name have theirs.
            for (const CatalogueRow& row : toWrite.rows) {
                // The parts are joined without separators, so the folder and row.path must already
                // end in a slash wherever one is needed. The output name in the object is relative
                // and has no target folder in front.
                const std::string file = state.SourceFolder + row.path + row.fname;
                const uint64_t bytes = PayloadBytes(*source, row);
                console.json(FileObject(file, row.path + row.name + extension, bytes, "found"));
            }
        } else {
            // On a terminal a field's other control bytes and bytes that are not UTF-8 are
            // escaped as in every other line shown there; the table's own escapes come first, so
            // the columns and a backslash read the same as in a file.
            const bool terminal = console.outIsTerminal();
            const auto field = [terminal](const std::string& text) {
                return terminal ? TerminalText(TsvField(text)) : TsvField(text);
            };
            console.table("name\tfname\tpath\ttype\n");
            // Goes through chosen, not toWrite, so a row set aside for its output name still has
            // its line in the table.
            for (const CatalogueRow& row : chosen.rows)
                console.table(field(row.name) + '\t' + field(row.fname) + '\t' + field(row.path) +
                              '\t' + field(row.type) + '\n');
        }
        const double elapsed = Seconds(Clock::now() - start);
        // The table keeps standard output to itself.
        if (!options.quiet)
            std::fprintf(err, "kvxextract: %s\n",
                         intl::Format(_("%s in %.2f s"), foundLine.c_str(), elapsed).c_str());
        // Here "found" and "bytes" are the scan's totals, with excluded images included, whereas
        // "failed" is the console's count. Without --json the call prints nothing.
        console.json("{\"type\":\"summary\",\"found\":" + std::to_string(state.ImageCount) +
                     ",\"bytes\":" + std::to_string(state.ImageBytes) +
                     ",\"entries\":" + std::to_string(scan.entries) + chosenJson + ",\"failed\":" +
                     std::to_string(console.failures) + ",\"seconds\":" + JsonSeconds(elapsed) +
                     (interrupted
                          ? ",\"stopped\":" + JsonString(SignalName(StopSignals::received()))
                          : std::string()) +
                     "}");
    } else {
        state.PlannedCount = static_cast<int32_t>(toWrite.rows.size());
        // False after an interrupted scan or when no row is left. The target is then not made and
        // ConvertAll is not called, but the summary below is still printed with the counts as they
        // stand.
        const bool writing = !interrupted && !toWrite.rows.empty();
        uint64_t payloadBytes = 0;
        if (writing) {
            // The target is made only now that there is something to write, and checked before
            // the first row: a folder that cannot take the outputs fails once, not once a row.
            try {
                PrepareTargetFolder(state.TargetFolder);
            } catch (const FileError& error) {
                // The target as given, and which folder of it refused and why.
                const bool itself = WithoutTrailingSlashes(error.path()) ==
                                    WithoutTrailingSlashes(state.TargetFolder);
                console.error(intl::Format(_("cannot use the target folder '%s': %s"),
                                           options.target.c_str(),
                                           (itself ? error.reason() : Describe(error)).c_str()));
                return kExitUsage;
            }
            for (const CatalogueRow& row : toWrite.rows) {
                // Added up before the conversion, so that the report has the total from the start.
                // A file that cannot be opened now adds 0 and does not stop the run.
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
                // Decoded by the core's reader, encoded in strips straight to the output.
                convertOptions.encode = [](ByteSource& bitmap,
                                           const ConvertOptions::EncodeSink& write) {
                    return EncodeBmpAsPng(bitmap, write);
                };
                // ParseOptions accepts 1 to 1024 for --jobs, so a value that is not positive means
                // none was given and the processor count is used. BMP output leaves workers at its
                // default.
                convertOptions.workers = options.jobs > 0 ? options.jobs : ProcessorsToUse();
            }
            ConvertAll(state, toWrite, convert, convertOptions, *source);
            // Asked after ConvertAll has returned, whether it ran to its end or stopped early. A
            // signal that came during the last file therefore still counts as a stop.
            interrupted = StopSignals::received() != 0;
        }
        console.endPhase();
        const double elapsed = Seconds(Clock::now() - start);
        // say() prints nothing under --quiet and goes to standard error with --json, so these
        // lines do not mix with the objects on standard output.
        console.say(foundLine);
        console.say(intl::Format(_("wrote %s (%s) to %s in %.2f s"),
                                 Count(state.ConvertedCount, "file", "files").c_str(),
                                 Size(convert.bytesWritten).c_str(), state.TargetFolder.c_str(),
                                 elapsed));
        if (convert.skippedCount > 0)
            console.say(intl::Format(_("skipped %s that existed"),
                                     Count(convert.skippedCount, "file", "files").c_str()));
        // Holds everything counted through console.error() up to now, from before the conversion
        // as well as during it, so it can be larger than the number of rows that failed to
        // convert.
        const int failed = console.failures;
        if (failed > 0)
            console.say(intl::Format(_("%d failed"), failed));
        console.json("{\"type\":\"summary\",\"found\":" + std::to_string(state.ImageCount) +
                     chosenJson + ",\"written\":" + std::to_string(state.ConvertedCount) +
                     ",\"skipped\":" + std::to_string(convert.skippedCount) + ",\"failed\":" +
                     std::to_string(failed) + ",\"bytes\":" + std::to_string(convert.bytesWritten) +
                     ",\"seconds\":" + JsonSeconds(elapsed) +
                     (interrupted
                          ? ",\"stopped\":" + JsonString(SignalName(StopSignals::received()))
                          : std::string()) +
                     "}");
    }
    // Every line on standard output is the run's result: one that could not be written (a full
    // disc, a reader gone away) makes the run a failure, as it would any other tool's.
    const bool outputWritten = console.finishOutput();
    // A stop by signal outranks a failed standard output, which in turn outranks failed pictures.
    // SIGINT, number 2, gives 130, and SIGTERM, number 15, gives 143.
    if (interrupted) {
        const int signal = StopSignals::received();
        std::fprintf(err, "kvxextract: %s\n",
                     intl::Format(_("stopped by %s"), SignalName(signal).c_str()).c_str());
        return 128 + signal;
    }
    if (!outputWritten)
        return kExitUsage;
    return console.failures > 0 ? kExitFailures : kExitOk;
}

} // namespace kvx::tool
