// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small text pieces that the descriptor readers and the disc reader's messages share.

#include <cctype>
#include <string>
#include <string_view>

namespace kvx::disc {

// A file or entry name as the messages show it: between single quotes.
inline std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

// text without the white space at either end.
inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace kvx::disc
