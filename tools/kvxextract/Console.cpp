// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "disc/Intl.h"
#include "kvxextract/TextEscape.h"

namespace kvx::tool {

// Routes messages, results and a redrawable progress line to the two streams given to Console,
// escaping text where it reaches a terminal. error(), warning(), say() and json() take the
// progress line away through clearLine(), which acts only while showing_ is set, and then write
// their own. put() remembers the first failed write to out_ in outError_, and finishOutput()
// flushes and turns that into the run's verdict, so it has to come after the last result line.
// error() also raises failures, which the caller reads for its exit code.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool IsTerminal(std::FILE* stream) {
    const int fd = ::fileno(stream);
    return fd >= 0 && ::isatty(fd);
}

// Members are initialised in declaration order, so human_ must stay declared before
// humanTerminal_, which is worked out from it. The options are kept by reference and must outlive
// the console.
Console::Console(const Options& options, std::FILE* out, std::FILE* err)
    : options_(options), out_(out), err_(err), human_(options.json ? err : out),
      outTerminal_(IsTerminal(out)), errTerminal_(IsTerminal(err)),
      humanTerminal_(IsTerminal(human_)) {
    live_ = options.progress == Options::Progress::On ||
            (options.progress == Options::Progress::Auto && errTerminal_ && !options.quiet);
}

void Console::error(const std::string& text) {
    clearLine();
    std::fprintf(err_, "kvxextract: %s\n", shown(text, errTerminal_).c_str());
    failures += 1;
}

void Console::warning(const std::string& text) {
    if (options_.quiet)
        return;
    clearLine();
    std::fprintf(err_, "kvxextract: %s\n",
                 intl::Format(_("warning: %s"), shown(text, errTerminal_).c_str()).c_str());
}

void Console::say(const std::string& text) {
    if (options_.quiet)
        return;
    // Standard output is often the same terminal as the progress line.
    clearLine();
    put(human_, shown(text, humanTerminal_) + '\n');
}

void Console::json(const std::string& object) {
    if (!options_.json)
        return;
    clearLine();
    put(out_, object + '\n');
}

void Console::table(const std::string& text) {
    put(out_, text);
}

void Console::put(std::FILE* stream, const std::string& text) {
    // Cleared so that an old errno is not taken for this write's; a short write that leaves it at
    // 0 is recorded as EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() && stream == out_ &&
        outError_ == 0)
        outError_ = errno != 0 ? errno : EIO;
}

bool Console::finishOutput() {
    errno = 0;
    if (std::fflush(out_) != 0 && outError_ == 0)
        outError_ = errno != 0 ? errno : EIO;
    // The stream's error flag outlives the errno that went with it, so EIO stands in for the
    // reason.
    if (outError_ == 0 && std::ferror(out_))
        outError_ = EIO;
    if (outError_ == 0)
        return true;
    clearLine();
    std::fprintf(
        err_, "kvxextract: %s\n",
        intl::Format(_("write error on standard output: %s"), std::strerror(outError_)).c_str());
    return false;
}

void Console::showProgress(const std::string& line) {
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    std::fflush(err_);
    showing_ = true;
}

void Console::clearLine() {
    if (showing_) {
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        showing_ = false;
    }
}

void Console::endPhase() {
    clearLine();
    lastShown_ = Clock::time_point{};
}

std::string Console::progressName(const std::string& name) const {
    return TerminalText(name);
}

std::string Console::shown(const std::string& text, bool terminal) {
    return terminal ? TerminalText(text) : text;
}

std::size_t Console::width() const {
    struct winsize size = {};
    // Widths of 10 or less are refused here and for COLUMNS, so width() - 1 in progress() is at
    // least 10 and cannot wrap round as an unsigned value.
    if (::ioctl(::fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 10)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long n = std::atol(columns);
        if (n > 10 && n < 10000)
            return static_cast<std::size_t>(n);
    }
    return 80;
}

} // namespace kvx::tool
