// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "core/ScanWalk.h"
#include "core/SourceTree.h"

namespace kvx::scan {

// Walk(source, relativePath, ...) on a reader thread of its own, with sink called on the calling
// thread: the reader lists the folders and reads the candidates' heads while the caller's sink
// does its work with what was found before, so the reading and (for a window) the repaints and
// the message handling overlap. sink hears exactly what a walk on the calling thread would tell
// it, in the same order, and every call is made on the calling thread.
//
// The reader runs at most readAhead findings ahead of sink (at least one). Once sink has caught
// up, the reader hands over what it has within half a millisecond (or after the entry it is
// reading), so a slow source keeps sink waiting hardly longer than a walk of its own would.
// The source is the reader's while the walk runs: neither the caller nor sink may touch it. When
// a call of sink throws, the reader is stopped and joined and the error goes on; an error of the
// reader that the walk does not turn into a finding is thrown here after sink has heard what
// came before it. When no thread can be started, the walk runs on the calling thread.
void WalkAhead(SourceTree& source, const std::string& relativePath, WalkSink& sink,
               std::size_t readAhead);

} // namespace kvx::scan
