// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileError.h"

#include <utility>

namespace kvx {

// The base class is built first, so what() copies path and reason before the members move them
// away.
FileError::FileError(Kind kind, std::string path, int errorNumber, std::string reason)
    : std::runtime_error(path + ": " + reason), kind_(kind), path_(std::move(path)),
      errorNumber_(errorNumber), reason_(std::move(reason)) {}

} // namespace kvx
