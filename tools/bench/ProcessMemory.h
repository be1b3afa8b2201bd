// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks read of their own memory: a field of /proc/self/status, and the peak
// resident set set back to what is resident now, so that one step's peak can be told apart.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvx::bench {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), 0 when missing.
inline long StatusKb(const char* field) {
    long value = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                value = std::atol(line + length + 1);
        std::fclose(f);
    }
    return value;
}

// Sets the process's peak resident set back to what is resident now.
inline void ResetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace kvx::bench
