// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scan's walk of a source tree, apart from what is done with its findings: the walk lists the
// folders and reads the candidates' heads; a sink hears what it found, in the order an observer
// must hear it. The scan runs the walk on a reader thread of its own and replays the findings to
// its observer on the caller's thread (ReadAhead.h), or gives them to the observer directly.

#include <cstdint>
#include <string>

#include "core/FileError.h"
#include "core/SourceTree.h"

namespace kvx::scan {

// What the walk found, one call per finding. The failures are called from inside the handler
// of the error (std::current_exception() holds it); what a call throws ends the walk.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    // A file entry is being looked at.
    virtual void fileVisited(const std::string& name) = 0;
    // The file entry just visited is a packed image of size bytes, in the folder relativePath.
    virtual void imageFound(const std::string& name, const std::string& relativePath,
                            uint64_t size) = 0;
    // An entry of a folder is finished (a folder after its own walk).
    virtual void entryDone() = 0;
    // A folder could not be listed, or its listing broke off; or an entry of a damaged disc
    // image cannot be given (an EntryUnreadable).
    virtual void folderFailed(const FolderUnlisted& error) = 0;
    // A candidate could not be read, or a folder of a disc image is damaged.
    virtual void candidateFailed(const FileError& error) = 0;
};

// Whether the file name is a candidate: an upper-cased copy (ASCII letters only) contains ".KVX".
bool IsCandidate(const std::string& name);

// Walks the folder relativePath of source ("" for its root, otherwise ending in "/") depth-first
// in the order each folder lists its entries, and tells sink what it finds. Folders whose names
// begin with "." are not entered, nor is a folder that is already on the way down from the start.
// A FileError the walk turns into a finding goes to the sink; anything else leaves the walk.
void Walk(SourceTree& source, const std::string& relativePath, WalkSink& sink);

} // namespace kvx::scan
