// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where each kind of kvxextract's text goes, and the progress line on a terminal.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "kvxextract/Options.h"

namespace kvx::tool {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);

bool IsTerminal(std::FILE* stream);

// Human messages go to standard output (standard error with --json, which keeps standard output
// for the objects); errors and the progress line always go to standard error. Names reach a
// terminal escaped (TerminalText), a file or a pipe as they are.
class Console {
public:
    Console(const Options& options, std::FILE* out, std::FILE* err);

    void error(const std::string& text);
    void warning(const std::string& text);
    // A line of the summary or of --verbose.
    void say(const std::string& text);
    void json(const std::string& object);
    // A line of a table on standard output (text ends with its newline).
    void table(const std::string& text);

    // Flushes standard output at the end of the run. When any write to it failed (a full disc, a
    // reader gone away), says so on standard error and returns false.
    bool finishOutput();

    // Shows the text made by makeText (given the columns it may fill) as the progress line, at
    // most ten times a second.
    template <typename MakeText> void progress(MakeText makeText) {
        if (!live_)
            return;
        const Clock::time_point now = Clock::now();
        if (now - lastShown_ < std::chrono::milliseconds(100))
            return;
        lastShown_ = now;
        showProgress(makeText(width() - 1));
    }
    // Takes the progress line away for a message; it comes back at its next update.
    void clearLine();
    // Takes the progress line away at the end of the search or the conversion: the next one
    // shows at once.
    void endPhase();
    // A name as the progress line shows it.
    std::string progressName(const std::string& name) const;
    // Whether standard output is a terminal (names in a table there are escaped as on one).
    bool outIsTerminal() const { return outTerminal_; }

    int failures = 0;

private:
    static std::string shown(const std::string& text, bool terminal);
    // Writes text to stream; a failure on standard output is kept for finishOutput().
    void put(std::FILE* stream, const std::string& text);
    std::size_t width() const;
    void showProgress(const std::string& line);

    const Options& options_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* human_;
    bool outTerminal_;
    bool errTerminal_;
    bool humanTerminal_;
    bool live_ = false;
    bool showing_ = false;
    int outError_ = 0; // errno of the first failed write to standard output
    Clock::time_point lastShown_{};
};

} // namespace kvx::tool
