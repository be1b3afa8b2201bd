// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/AnswersAsListed.h"

namespace shell {

namespace {
// A count rather than a flag: with two nested, closing the inner leaves 1, still open.
thread_local int open = 0;
} // namespace

AnswersAsListed::AnswersAsListed() {
    ++open;
}

AnswersAsListed::~AnswersAsListed() {
    --open;
}

bool AnswersAsListed::Open() {
    return open > 0;
}

} // namespace shell
