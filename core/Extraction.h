// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/FileError.h"
#include "core/SourceTree.h"

namespace kvx {

class ByteSource;

// What the extraction reports as it goes. Every method has a default.
class ConvertObserver {
public:
    virtual ~ConvertObserver() = default;
    // Whether preview() wants the payload in memory; asked once per run. When it does not, the
    // core streams the payload through a small buffer instead of holding the whole picture; the
    // bytes written are the same.
    virtual bool wantsPayload() const { return false; }
    // A row is about to be converted: its packed file and the output it is written to.
    virtual void starting(const std::string& sourcePath, const std::string& outputPath) {
        (void)sourcePath, (void)outputPath;
    }
    // With ConvertOptions::skipExisting: the output of the row just started exists and is left as
    // it is; the row counts as neither converted nor failed.
    virtual void skipped(const std::string& outputPath) { (void)outputPath; }
    // done of total payload bytes of the current row have been read, after every piece.
    virtual void copied(uint64_t done, uint64_t total) { (void)done, (void)total; }
    // Asked before every row and between the pieces of one: true ends the run at once, with the
    // current row's output not written and nothing of it left behind. ConvertAll then returns.
    virtual bool stopRequested() const { return false; }
    // The picture about to be written, with biWidth and biHeight from its info header; the
    // payload is the whole bitmap file when wantsPayload() is true, otherwise empty. May throw
    // FileError(InvalidImage): the row then fails and nothing is left under the output name (an
    // empty path in the error is replaced by the packed file's full path).
    virtual void preview(int32_t width, int32_t height, std::span<const uint8_t> payload) {
        (void)width, (void)height, (void)payload;
    }
    // The file at outputPath (TargetFolder + "path" + "name" + ".BMP") is complete and in place,
    // bytes long. Comes just before converted().
    virtual void written(const std::string& outputPath, uint64_t bytes) {
        (void)outputPath, (void)bytes;
    }
    // A file was written ("name" + ".BMP" for status panel 1).
    virtual void converted(const std::string& fileName) { (void)fileName; }
    // After every row, converted or not: "%d/%d" of ConvertedCount and PlannedCount for status
    // panel 0; then the window repaints and lets pending messages through.
    virtual void progress(const std::string& text) { (void)text; }
    // A row failed. The default rethrows, which stops the run (the window's behaviour); the
    // command line records and goes on with the next row.
    virtual void rowFailed(const FileError& error) { throw error; }
};

struct ConvertOptions {
    // Refuse a payload that is not a well-formed bitmap before anything is written: a decoder that
    // pads pixel data cut short would otherwise let a damaged picture pass as sound.
    bool checkStructure = false;
    // Leave an output that exists already as it is (observer.skipped()) instead of replacing it.
    bool skipExisting = false;
    // Appended to "name" to make the output's name.
    std::string extension = ".BMP";
    // When set, the output is what encode writes instead of the payload (another picture
    // format): it reads the payload (a BMP file) from payload, which is in memory when the
    // observer wants it and otherwise read from the source as needed, hands the bytes in order
    // to write and returns how many it wrote. May throw FileError(InvalidImage) with an empty
    // path, which becomes the packed file's. With workers above 1 it is called from that many
    // threads at once, each with a payload of its own.
    using EncodeSink = std::function<void(const uint8_t* data, std::size_t size)>;
    std::function<uint64_t(ByteSource& payload, const EncodeSink& write)> encode;
    // With an encoder and an observer that wants no payload: how many rows are converted at
    // once, each on a thread of its own (the source is read by one at a time). The observer is
    // still called on the caller's thread alone, row after row in catalogue order, as if the
    // rows had been converted one by one; one picture a worker is held at once, the largest
    // of the rows waiting taken first.
    // Stopping ends the rows under way as a single row is ended; the rows finished by then are
    // reported.
    int workers = 1;
    // When set, a row it does not choose is passed over like a row the mask leaves out: nothing
    // is read or written for it, and its progress text still comes. Unset, every row is taken.
    const RowSelection* selection = nullptr;
};

// "%d/%d" of ConvertedCount and PlannedCount.
std::string ProgressText(const ConverterState& state);

// Makes folder (ending with "/"; a path of any length) and every missing parent, and makes sure a
// file can be created in it, leaving nothing behind. Throws FileError(Create) with the folder and
// the system's own reason (EACCES, EROFS, ENOSPC, ENOTDIR ...) for the folder that could not be
// made or written.
void PrepareTargetFolder(const std::string& folder);

// Writes every catalogued row whose type matches state.ConvertMask as
// TargetFolder + path + name + ".BMP" (the folders made as needed), exactly the packed file's
// bytes from offset 12 on. The rows taken are the first ImageCount + SoundCount, counted at the
// start. An output file appears under its final name only when it is complete (it is written
// unnamed where the file system allows, so even a killed run leaves nothing); a failed row leaves
// an older file of that name untouched and nothing else behind, and a replaced file keeps its
// permission bits. An output never takes the place of a file the picture is read from (the
// packed file under its own name, through a hard link, a link or a linked folder, or the disc
// image it lies in, told by device and inode): that row fails (FileError Create naming the
// output) and the file stays as it was. Every folder and file of the target is made relative to
// its open parent, so outputs may lie at any depth. The payload is copied by the kernel where it
// lies in one run of an open file. A folder that cannot be made fails its row with the folder's
// own error; a TargetFolder that cannot take any output (PrepareTargetFolder) fails once,
// through rowFailed(), before the first row, and the run ends there.
// ConvertedCount goes on from where it stands. Throws what rowFailed() throws.
// The source is read through source, or, without it, opened from state.SourceFolder
// (OpenSource: a folder, a disc image or a folder inside one; throws FileError when that is a
// file but no readable disc image).
void ConvertAll(ConverterState& state, const Catalogue& catalogue, ConvertObserver& observer,
                const ConvertOptions& options = {});
void ConvertAll(ConverterState& state, const Catalogue& catalogue, ConvertObserver& observer,
                const ConvertOptions& options, SourceTree& source);

// A test's way onto the path of the file systems without O_TMPFILE: while one of these lives,
// every output of this process is written under a hidden temporary name in its folder and renamed
// into place, as it is there. The program itself never makes one.
class NamedTemporariesForTests {
public:
    NamedTemporariesForTests();
    ~NamedTemporariesForTests();
    NamedTemporariesForTests(const NamedTemporariesForTests&) = delete;
    NamedTemporariesForTests& operator=(const NamedTemporariesForTests&) = delete;
};

} // namespace kvx
