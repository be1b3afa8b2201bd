// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace kvx::disc {

// A failure on an image: which file, and why, in words for people.
class DiscError : public std::runtime_error {
public:
    DiscError(std::string path, std::string reason, int errorNumber = 0);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    int errorNumber() const { return errorNumber_; } // errno when the system said why, else 0

private:
    std::string path_;
    std::string reason_;
    int errorNumber_;
};

} // namespace kvx::disc
