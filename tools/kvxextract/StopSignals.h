// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kvx::tool {

// For as long as it lives, SIGINT, SIGTERM and SIGHUP only ask the run to stop: the run looks at
// received() between pieces of work, removes what it has half written, reports what it did and
// exits with 128 + the signal. A second such signal ends the process at once, as usual. The
// previous handlers come back when the object goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stopping signal caught since construction, or 0.
    static int received();
};

} // namespace kvx::tool
