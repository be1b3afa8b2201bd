// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/FileError.h"
#include "core/SourceTree.h"

namespace kvx {

// What the scan reports as it goes. The window shows these on its searching page and status
// bar; the command line prints a progress line. Every method has a do-nothing default and is
// called on the thread that started the scan; what one throws ends the scan.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // A file entry is being looked at (the window shows the name and repaints at once).
    virtual void fileVisited(const std::string& name) { (void)name; }
    // A packed image was added to the catalogue (status panel 0 gets its name).
    virtual void imageFound(const std::string& name) { (void)name; }
    // After every entry of every folder: the counters changed or not; ScanStatusText(state) is
    // the status text for panel 1. Then pending messages are let through.
    virtual void entryDone(const ConverterState& state) { (void)state; }
    // A candidate (its name contains ".KVX") could not be opened. The default rethrows, which
    // stops the scan with the rows gathered so far kept; the command line records and goes on.
    virtual void candidateFailed(const FileError& error) { throw error; }
    // A folder could not be listed (or its listing broke off): it contributes nothing, or nothing
    // more, and the scan goes on. Also an entry of a damaged disc image that cannot be given
    // (an EntryUnreadable: a name no path can hold, a folder that leads back up), reported as
    // a folder that could not be read. The window stays silent; the command line reports it.
    virtual void folderFailed(const FileError& error) { (void)error; }
};

// How the scan reads its source. By default it reads between the reports, on the caller's
// thread. With readAhead, a reader thread of the scan's own lists the folders and reads the
// candidates' heads at most readAhead reports ahead of the observer, so that the reading overlaps
// the observer's work. That pays for an observer that does about as much per report as the
// reading does (the window: its label, its panels and the pending messages after every entry,
// kReadAhead); for one that does little, the thread and the hand-over cost more than they save.
// Either way the observer hears the same reports in the same order, on the caller's thread, and
// while the scan runs the reader alone uses the source.
struct ScanOptions {
    static constexpr std::size_t kReadAhead = 8192;
    std::size_t readAhead = 0;
};

// "BMPﾌｧｲﾙ:%d個(%s) WAVﾌｧｲﾙ:%d個(%s)" of the state's counters.
std::string ScanStatusText(const ConverterState& state);

// Resets the counters, empties the catalogue and scans state.SourceFolder depth-first, in the
// order the file system (or the disc image) lists each folder. SourceFolder ends with "/"
// (empty: the current folder) and may be a folder, a disc image or a folder inside one; every
// row's "path" is relative to it and ends with "/", empty at its root. Folders whose names begin
// with "." are not entered, nor is a folder that is already on the way down from the start (a
// link to an ancestor). A folder that cannot be listed contributes nothing
// (observer.folderFailed()); a folder of a disc image that cannot be read goes to
// candidateFailed(). Throws what candidateFailed() throws; the rows and counters gathered so far
// stay. Without a source, it is opened from SourceFolder (OpenSource), which throws FileError
// when that is a file but no readable disc image.
void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
               const ScanOptions& options = {});
void StartScan(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
               SourceTree& source, const ScanOptions& options = {});

// Scans one folder relative to state.SourceFolder (empty for the root, otherwise ending in the
// separator) and recurses into its sub-folders.
void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                const std::string& relativePath, const ScanOptions& options = {});
void ScanFolder(ConverterState& state, Catalogue& catalogue, ScanObserver& observer,
                SourceTree& source, const std::string& relativePath,
                const ScanOptions& options = {});

} // namespace kvx
