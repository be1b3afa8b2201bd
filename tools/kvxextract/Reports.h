// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kvxextract says about the search and the conversion as they go: the error lines, the JSON
// objects, the lines of --verbose and the progress line.

#include <cstdint>
#include <span>
#include <string>

#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/FileError.h"
#include "core/Scan.h"
#include "kvxextract/BmpDecoder.h"
#include "kvxextract/Console.h"

namespace kvx::tool {

// "1 file", "2 files".
std::string Count(int64_t n, const char* one, const char* many);

std::string Size(uint64_t bytes);

// The error line for a failure: what could not be done to which file, and why.
std::string Describe(const FileError& error);

// The JSON object of one packed image.
std::string FileObject(const std::string& source, const std::string& output, uint64_t bytes,
                       const char* status, const std::string& error = std::string());

// Thrown from the scan's observer when a stopping signal came.
struct Interrupted {};

class ScanReport final : public ScanObserver {
public:
    explicit ScanReport(Console& console) : console_(console) {}

    void fileVisited(const std::string&) override;
    void entryDone(const ConverterState& state) override;
    void candidateFailed(const FileError& error) override;
    void folderFailed(const FileError& error) override;

    int64_t entries = 0;

private:
    void report(const FileError& error);

    Console& console_;
};

class ConvertReport final : public ConvertObserver {
public:
    // decode: the window's decoder for --verify, or null.
    ConvertReport(Console& console, const ConverterState& state, KvxDecodeBmp decode,
                  uint64_t totalBytes)
        : console_(console), state_(state), decode_(decode), totalBytes_(totalBytes) {}

    bool wantsPayload() const override { return decode_ != nullptr; }
    bool stopRequested() const override;
    void starting(const std::string& source, const std::string& output) override;
    void copied(uint64_t done, uint64_t total) override;
    void preview(int32_t, int32_t, std::span<const uint8_t> payload) override;
    void written(const std::string& output, uint64_t bytes) override;
    void skipped(const std::string& output) override;
    void rowFailed(const FileError& error) override;
    void progress(const std::string&) override { rowsDone += 1; }

    bool verbose = false;
    uint64_t bytesWritten = 0;
    int64_t rowsDone = 0;
    int64_t skippedCount = 0;
    int64_t failedCount = 0;

private:
    void finishRow();
    void showProgress();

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

} // namespace kvx::tool
