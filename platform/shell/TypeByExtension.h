// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which file names the MIME database types by their extension alone. Most patterns of the
// database are "*.ext", which look at nothing but the name's last extension; others look at more
// of the name ("Makefile", "README*", "*.tar.gz", "*~"). A name that none of those others can
// match is typed exactly as every other name with the same extension, so a listing asks the
// database once per extension for such names instead of once per name.
//
// The patterns are read from the shared MIME database's glob lists ("globs2", beside the
// "mime.cache" that the MIME database reads) in every data folder it searches. Wherever the
// database could hold patterns that are not in those lists (a folder of definitions without
// its cache, no system database at all, a pattern this reader does not understand), nothing is
// told apart and every name is asked for itself.

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "shell/StringHash.h"

namespace shell {

class NameShapes {
public:
    // The patterns of the database as installed now.
    static NameShapes Installed();
    // The given glob lists' patterns ("weight:type:pattern[:flags]" lines); usable is false
    // where the database may hold patterns beyond them.
    static NameShapes FromGlobLists(const std::vector<std::string>& globLists, bool usable);

    // The name's extension when the database types the name by that extension alone (the tail
    // from the last dot, dot included, exactly as it is), empty when the name must be asked for
    // itself: no extension, bytes outside printable ASCII, or a pattern of more than an extension
    // that could match it.
    std::string_view TypingExtension(std::string_view name) const;

private:
    void Add(std::string_view pattern);

    bool usable_ = false;
    StringSet literals_;                // whole names, lower-case
    std::bitset<256> literalLengths_;   // the lengths of whole names there are (shorter than 256)
    std::vector<std::string> prefixes_; // what a name begins with, lower-case
    std::array<std::vector<std::string>, 128> suffixes_; // by their last character, lower-case
    std::vector<std::string> inner_;                     // what a name contains, lower-case
};

} // namespace shell
