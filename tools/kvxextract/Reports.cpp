// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/Reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "core/TextRules.h"
#include "kvxextract/StopSignals.h"
#include "kvxextract/TextEscape.h"

namespace kvx::tool {

namespace {

void CheckStop() {
    if (StopSignals::received() != 0)
        throw Interrupted{};
}

} // namespace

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

std::string FileObject(const std::string& source, const std::string& output, uint64_t bytes,
                       const char* status, const std::string& error) {
    std::string json = "{\"type\":\"file\",\"source\":" + JsonString(source) +
                       ",\"output\":" + JsonString(output) + ",\"bytes\":" + std::to_string(bytes) +
                       ",\"status\":\"" + status + "\"";
    if (!error.empty())
        json += ",\"error\":" + JsonString(error);
    return json + "}";
}

void ScanReport::fileVisited(const std::string&) {
    CheckStop();
}

void ScanReport::entryDone(const ConverterState& state) {
    CheckStop();
    entries += 1;
    console_.progress([&](std::size_t) {
        return "searching: " + Count(entries, "entry", "entries") + ", " +
               Count(state.ImageCount, "packed image", "packed images") + " (" +
               Size(static_cast<uint64_t>(state.ImageBytes)) + ")";
    });
}

void ScanReport::candidateFailed(const FileError& error) {
    report(error);
}

void ScanReport::folderFailed(const FileError& error) {
    // An entry of a damaged image that cannot be given is lost alone; a folder that cannot be
    // listed loses what is in it.
    const bool entryOnly = dynamic_cast<const EntryUnreadable*>(&error) != nullptr;
    report(FileError(error.kind(), error.path(), error.errorNumber(),
                     error.reason() +
                         (entryOnly ? "; it is left out" : "; the folder is not searched")));
}

void ScanReport::report(const FileError& error) {
    const std::string text = Describe(error);
    console_.error(text);
    console_.json("{\"type\":\"error\",\"source\":" + JsonString(error.path()) +
                  ",\"error\":" + JsonString(text) + "}");
}

bool ConvertReport::stopRequested() const {
    return StopSignals::received() != 0;
}

void ConvertReport::starting(const std::string& source, const std::string& output) {
    source_ = source;
    output_ = output;
    rowDone_ = 0;
    rowTotal_ = 0;
    showProgress();
}

void ConvertReport::copied(uint64_t done, uint64_t total) {
    rowDone_ = done;
    rowTotal_ = total;
    showProgress();
}

void ConvertReport::preview(int32_t, int32_t, std::span<const uint8_t> payload) {
    if (!decode_)
        return;
    char reason[512] = "";
    if (!decode_(payload.data(), payload.size(), reason, sizeof reason))
        throw FileError(FileError::Kind::InvalidImage, std::string(), 0,
                        std::string("the window's bitmap reader refuses it: ") + reason);
}

void ConvertReport::written(const std::string& output, uint64_t bytes) {
    bytesWritten += bytes;
    finishRow();
    console_.json(FileObject(source_, output, bytes, "written"));
    if (verbose)
        console_.say("wrote '" + output + "' (" + Size(bytes) + ")");
}

void ConvertReport::skipped(const std::string& output) {
    skippedCount += 1;
    struct stat st;
    if (::stat(source_.c_str(), &st) == 0 && st.st_size > 12)
        rowTotal_ = static_cast<uint64_t>(st.st_size) - 12;
    finishRow();
    console_.json(FileObject(source_, output, 0, "skipped"));
    if (verbose)
        console_.say("skipped '" + output + "': it exists");
}

void ConvertReport::rowFailed(const FileError& error) {
    failedCount += 1;
    finishRow();
    const std::string text = Describe(error);
    console_.error(text);
    console_.json(FileObject(source_, output_, 0, "failed", text));
}

void ConvertReport::finishRow() {
    payloadDone_ += rowTotal_;
    rowDone_ = rowTotal_ = 0;
}

void ConvertReport::showProgress() {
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
        std::string line = head +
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

} // namespace kvx::tool
