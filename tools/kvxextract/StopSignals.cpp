// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/StopSignals.h"

#include <signal.h>

#include <cstddef>

namespace kvx::tool {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t caught = 0;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void Catch(int signal) {
    if (caught != 0) {
        // Asked twice: the usual way out, now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    caught = signal;
}

} // namespace

StopSignals::StopSignals() {
    caught = 0;
    struct sigaction action = {};
    action.sa_handler = Catch;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the run notices the request between two pieces of a copy, not by an error
    // from the one under way.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], nullptr, &previous[i]);
        // A signal the caller has us ignore (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

int StopSignals::received() {
    return caught;
}

} // namespace kvx::tool
