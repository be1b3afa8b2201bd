// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ConverterState.h"

namespace kvx {

ConverterState& converterState() {
    static ConverterState state;
    return state;
}

} // namespace kvx
