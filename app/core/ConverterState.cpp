/*
 * Keeps one state for the whole process, built on first use.
 */
#include "core/ConverterState.h"

namespace kvx {

ConverterState& converterState() {
    static ConverterState state;
    return state;
}

} // namespace kvx
