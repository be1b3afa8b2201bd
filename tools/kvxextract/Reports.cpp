// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/Reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "core/TextRules.h"
#include "disc/Intl.h"
#include "kvxextract/StopSignals.h"
#include "kvxextract/TextEscape.h"

namespace kvx::tool {

namespace {

// Turns the callbacks of the search and the conversion into error lines, JSON objects, verbose
// lines and a progress line, all given to the Console. During the search a stopping signal leaves
// as an exception, while the conversion is told of it through a return value. For a converted row,
// starting() stores its names, copied() updates its counts, and written(), skipped() or
// rowFailed() closes it through finishRow(). The progress line combines the closed rows' bytes
// with those of the open one.
void CheckStop() {
    if (StopSignals::received() != 0)
        throw Interrupted{};
}

} // namespace

// The cast value only chooses the plural form, so n must not be negative: -1 would choose the form
// for the largest unsigned long.
std::string Count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + P_(one, many, static_cast<unsigned long>(n));
}

std::string Size(uint64_t bytes) {
    return SizeText(static_cast<int64_t>(bytes));
}

std::string Describe(const FileError& error) {
    const char* path = error.path().c_str();
    const char* reason = error.reason().c_str();
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added without a message.
    switch (error.kind()) {
    case FileError::Kind::Open:
        return intl::Format(_("cannot open '%s': %s"), path, reason);
    case FileError::Kind::Create:
        return intl::Format(_("cannot create '%s': %s"), path, reason);
    case FileError::Kind::Read:
        return intl::Format(_("cannot read '%s': %s"), path, reason);
    case FileError::Kind::Write:
        return intl::Format(_("cannot write '%s': %s"), path, reason);
    case FileError::Kind::Truncated:
        return intl::Format(_("'%s' is too short to be a packed image: %s"), path, reason);
    case FileError::Kind::InvalidImage:
        return intl::Format(_("'%s' is not a valid bitmap: %s"), path, reason);
    }
    return intl::Format("'%s': %s", path, reason);
}

// status goes in unescaped, so it must hold nothing that JsonString would have to escape.
std::string FileObject(const std::string& source, const std::string& output, uint64_t bytes,
                       const char* status, const std::string& error) {
    std::string json = "{\"type\":\"file\",\"source\":" + JsonString(source) +
                       ",\"output\":" + JsonString(output) + ",\"bytes\":" + std::to_string(bytes) +
                       ",\"status\":\"" + status + "\"";
    // On success the key is absent, not present with an empty value.
    if (!error.empty())
        json += ",\"error\":" + JsonString(error);
    return json + "}";
}

void ScanReport::fileVisited(const std::string&) {
    CheckStop();
}

// The stop check comes first, so an entry at which the search is interrupted is not counted.
void ScanReport::entryDone(const ConverterState& state) {
    CheckStop();
    entries += 1;
    console_.progress([&](std::size_t) {
        return intl::Format(_("searching: %s, %s (%s)"), Count(entries, "entry", "entries").c_str(),
                            Count(state.ImageCount, "packed image", "packed images").c_str(),
                            Size(static_cast<uint64_t>(state.ImageBytes)).c_str());
    });
}

void ScanReport::candidateFailed(const FileError& error) {
    report(error);
}

void ScanReport::folderFailed(const FileError& error) {
    // An entry of a damaged image that cannot be given is lost alone; a folder that cannot be
    // listed loses what is in it.
    const bool entryOnly = dynamic_cast<const EntryUnreadable*>(&error) != nullptr;
    // The consequence is appended to the reason and the rest of the error kept, so Describe()
    // still words it by kind: "cannot open 'x': reason; the folder is not searched".
    report(FileError(
        error.kind(), error.path(), error.errorNumber(),
        intl::Format(entryOnly ? _("%s; it is left out") : _("%s; the folder is not searched"),
                     error.reason().c_str())));
}

void ScanReport::report(const FileError& error) {
    const std::string text = Describe(error);
    console_.error(text);
    console_.json("{\"type\":\"error\",\"source\":" + JsonString(error.path()) +
                  ",\"error\":" + JsonString(text) + "}");
}

// Answers where the scan's callbacks throw, leaving the caller to choose where to stop.
bool ConvertReport::stopRequested() const {
    return StopSignals::received() != 0;
}

// The names are kept because later callbacks do not bring them all: written() needs source_, and
// rowFailed() needs both.
void ConvertReport::starting(const std::string& source, const std::string& output) {
    source_ = source;
    output_ = output;
    rowDone_ = 0;
    rowTotal_ = 0;
    showProgress();
}

// Both figures replace the earlier ones, so done has to be the row's running total, not the size
// of the latest piece.
void ConvertReport::copied(uint64_t done, uint64_t total) {
    rowDone_ = done;
    rowTotal_ = total;
    showProgress();
}

void ConvertReport::preview(int32_t, int32_t, std::span<const uint8_t> payload) {
    if (!decode_)
        return;
    // Starts empty, so a decoder that refuses without giving a reason still leaves a valid string
    // to format.
    char reason[512] = "";
    if (!decode_(payload.data(), payload.size(), reason, sizeof reason))
        throw FileError(FileError::Kind::InvalidImage, std::string(), 0,
                        intl::Format(_("the window's bitmap reader refuses it: %s"), reason));
}

void ConvertReport::written(const std::string& output, uint64_t bytes) {
    bytesWritten += bytes;
    finishRow();
    console_.json(FileObject(source_, output, bytes, "written"));
    if (verbose)
        console_.say(intl::Format(_("wrote '%s' (%s)"), output.c_str(), Size(bytes).c_str()));
}

void ConvertReport::skipped(const std::string& output) {
    skippedCount += 1;
    // The row's total is taken from the source's size, so skipping moves the progress on: 1012
    // bytes count as 1000. The size test keeps the subtraction from going below zero; if stat
    // fails, rowTotal_ stays as it was.
    struct stat st;
    if (::stat(source_.c_str(), &st) == 0 && st.st_size > 12)
        rowTotal_ = static_cast<uint64_t>(st.st_size) - 12;
    finishRow();
    console_.json(FileObject(source_, output, 0, "skipped"));
    if (verbose)
        console_.say(intl::Format(_("skipped '%s': it exists"), output.c_str()));
}

// The row's whole total counts as dealt with even if the copy broke off halfway, so the percentage
// can still reach the end.
void ConvertReport::rowFailed(const FileError& error) {
    failedCount += 1;
    finishRow();
    const std::string text = Describe(error);
    console_.error(text);
    console_.json(FileObject(source_, output_, 0, "failed", text));
}

// Adds the total, not rowDone_: with 300 bytes behind it and a row at 40 of 100, payloadDone_
// becomes 400. Zeroing both keeps showProgress() from counting the row twice.
void ConvertReport::finishRow() {
    payloadDone_ += rowTotal_;
    rowDone_ = rowTotal_ = 0;
}

void ConvertReport::showProgress() {
    console_.progress([&](std::size_t columns) {
        const uint64_t done = payloadDone_ + rowDone_;
        const double elapsed = Seconds(Clock::now() - start_);
        // An average since construction. The first 0.05 seconds give no rate, as so short a time
        // would make it meaningless.
        const double rate = elapsed > 0.05 ? static_cast<double>(done) / elapsed : 0.0;
        // Capped at 100 and rounded down: 599 of 600 bytes show 99. An empty total shows 0 instead
        // of dividing by zero.
        const int percent =
            totalBytes_ > 0
                ? static_cast<int>(std::min<uint64_t>(done, totalBytes_) * 100 / totalBytes_)
                : 0;
        char head[64];
        std::snprintf(head, sizeof head, "[%3d%%] ", percent);
        std::string left = "--:--";
        // Both values are unsigned, so the subtraction below would wrap if done had passed the
        // total.
        if (rate > 0 && totalBytes_ >= done) {
            const auto seconds = static_cast<long long>((totalBytes_ - done) / rate);
            char clock[32];
            // Minutes are not split into hours: 3725 seconds show as 62:05.
            std::snprintf(clock, sizeof clock, "%lld:%02lld", seconds / 60, seconds % 60);
            left = clock;
        }
        // The row under way is numbered one past those finished; once all 5 of 5 are done, the
        // limit keeps it from showing 6.
        std::string line = head +
                           std::to_string(rowsDone + 1 > state_.PlannedCount ? state_.PlannedCount
                                                                             : rowsDone + 1) +
                           "/" + Count(state_.PlannedCount, "file", "files") + "  " +
                           Size(static_cast<uint64_t>(rate)) + "/s  " +
                           intl::Format(_("%s left"), left.c_str()) + "  ";
        // Measured in columns, not bytes, since translated words may hold multi-byte or wide
        // characters. The name gets only the columns left over.
        const std::size_t used = DisplayWidth(line);
        if (used < columns)
            line += KeepEnd(console_.progressName(source_), columns - used);
        return line;
    });
}

} // namespace kvx::tool
