// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvx {

// Each rule recognises three path forms by their start: a drive ("X:", separator '\'), a UNC
// name ("\\server\share", separator '\') and a POSIX path ("/...", separator '/').

// The folder of the running executable; it keeps its trailing separator only for a root
// ("Q:\", "\\server\", "/").
std::string DefaultFolder(std::string_view executablePath);

// A folder picked in the tree, with a trailing separator unless it is a root. Empty stays empty.
std::string NormalisePicked(std::string_view path);

// A POSIX path with ".", empty components and ".." undone lexically (a file manager shows the
// path it was given, not where its links lead) and no trailing "/"; "/" stays "/". Empty for a
// path that is not absolute.
std::string CleanAbsolutePath(std::string_view path);

// A byte count as "123B" (up to 1024), "1.00KB" (up to 1048576) or "3.25MB": two decimals, an
// exact half rounded up ("1.13KB" for 1152), with the C library's current locale's decimal
// separator (the window sets LC_NUMERIC from the user's locale).
std::string SizeText(int64_t bytes);

} // namespace kvx
