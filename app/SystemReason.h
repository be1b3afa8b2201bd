// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's reason for a failed file operation as the window words it, in the interface
// language: the common errors in words of the program's own, any other in the C library's.

#include <QString>

#include <string>

namespace app {

// The reason for errorNumber (an errno value). For an error of no wording of its own (and for 0,
// a reason that is not the system's), the given reason as the core gave it (the C library's
// strerror() text, or the core's own words), else strerror(errorNumber).
QString SystemReason(int errorNumber, const std::string& reason);

} // namespace app
