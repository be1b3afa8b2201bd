// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace kvx {

// A failure of the core on one file: what went wrong, the file's full path and the system's
// reason. The core never words it for people; each front end does (the window in Japanese, the
// command line in English).
class FileError : public std::runtime_error {
public:
    enum class Kind {
        Open,         // a file could not be opened for reading
        Create,       // an output file (or its temporary) could not be created
        Read,         // reading failed or ended early
        Write,        // writing or moving the finished file into place failed
        Truncated,    // a packed file too short to hold a bitmap's file and info headers (one the
                      // scan accepted has shrunk since)
        InvalidImage, // the payload is not a well-formed bitmap
    };

    FileError(Kind kind, std::string path, int errorNumber, std::string reason);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int errorNumber() const {
        return errorNumber_;
    } // errno, or 0 when the reason is not the system's
    const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::string path_;
    int errorNumber_;
    std::string reason_;
};

} // namespace kvx
