// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Scan.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "core/ReadAhead.h"
#include "core/ScanWalk.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"

namespace kvx {

namespace {

// Length of the UTF-8 sequence starting at name[i], or 0 when it is not well formed.
std::size_t Utf8SequenceLength(std::string_view name, std::size_t i) {
    // Unsigned, because a plain char may be signed and a byte such as 0xE3 would then compare
    // below 0x80.
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    // The bytes 0x80 to 0xC1 and those above 0xF4 fall through to 0: none of them can begin a
    // well-formed sequence.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of the name is malformed; this test also keeps name[i + k]
    // below in range.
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
        // One malformed sequence anywhere makes the whole name count as bytes, and the starts
        // gathered so far are dropped.
        if (length == 0) {
            const std::size_t keep = name.size() >= 4 ? name.size() - 4 : 0;
            return std::string(name.substr(0, keep));
        }
        starts.push_back(i);
        i += length;
    }
    // With four characters or fewer nothing is left, and the subtraction below cannot wrap.
    if (starts.size() <= 4)
        return {};
    // "A.KVX.バック" has nine characters in 15 bytes; starts[5] is 5, so "A.KVX" stays. Cutting four
    // bytes would keep 11 and split the ッ at bytes 9 to 11.
    return std::string(name.substr(0, starts[starts.size() - 4]));
}

// The walk's findings as the observer hears them, with the catalogue's rows and the counters.
class Reports final : public scan::WalkSink {
public:
    Reports(ConverterState& state, Catalogue& catalogue, ScanObserver& observer)
        : state_(state), catalogue_(catalogue), observer_(observer) {}

    void fileVisited(const std::string& name) override { observer_.fileVisited(name); }
    void imageFound(const std::string& name, const std::string& relativePath,
                    uint64_t size) override {
        // The row goes in before the counters move, so an append that throws leaves them
        // uncounted; the observer hears of the image only after both.
        catalogue_.append(CatalogueRow{NameLessExtension(name), name, relativePath, "1", size});
        state_.ImageBytes += static_cast<int64_t>(size);
        state_.ImageCount += 1;
        observer_.imageFound(name);
    }
    void entryDone() override { observer_.entryDone(state_); }
    void folderFailed(const FolderUnlisted& error) override { observer_.folderFailed(error); }
    void candidateFailed(const FileError& error) override { observer_.candidateFailed(error); }

private:
    ConverterState& state_;
    Catalogue& catalogue_;
    ScanObserver& observer_;
};

} // namespace

std::string ScanStatusText(const ConverterState& state) {
    char text[160];
    // The casts match %d, and the SizeText temporaries live until the call has returned, so their
    // c_str() pointers hold.
    std::snprintf(text, sizeof text, "BMPﾌｧｲﾙ:%d個(%s) WAVﾌｧｲﾙ:%d個(%s)",
                  static_cast<int>(state.ImageCount), SizeText(state.ImageBytes).c_str(),
                  static_cast<int>(state.SoundCount), SizeText(state.SoundBytes).c_str());
    return text;
}

void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
               const ScanOptions& options) {
    // Opened before anything is reset: when this throws, the earlier rows and counters are still
    // there.
    const std::unique_ptr<SourceTree> source = OpenSource(state.SourceFolder);
    StartScan(state, catalogue, observer, *source, options);
}

void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
               SourceTree& source, const ScanOptions& options) {
    // Only StartScan resets; ScanFolder called by itself adds to the rows and counters already
    // present.
    state.ImageCount = 0;
    state.SoundCount = 0;
    state.PlannedCount = 0;
    state.ImageBytes = 0;
    state.SoundBytes = 0;
    catalogue.clear();
    ScanFolder(state, catalogue, observer, source, std::string(), options);
}

void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                const std::string& relativePath, const ScanOptions& options) {
    const std::unique_ptr<SourceTree> source = OpenSource(state.SourceFolder);
    ScanFolder(state, catalogue, observer, *source, relativePath, options);
}

void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                SourceTree& source, const std::string& relativePath, const ScanOptions& options) {
    // It can live on the stack without a lock: both walks call it on this thread, and WalkAhead
    // joins its reader before it returns or throws.
    Reports reports(state, catalogue, observer);
    // Zero has to be caught here, since WalkAhead raises it to one and would start a thread.
    if (options.readAhead == 0)
        scan::Walk(source, relativePath, reports);
    else
        scan::WalkAhead(source, relativePath, reports, options.readAhead);
}

} // namespace kvx
