// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvx {

// One packed image found by the scan.
struct CatalogueRow {
    std::string name;  // file name less its last four characters
    std::string fname; // file name as listed, extension included
    std::string path; // folder relative to the source, with a trailing separator; empty at the root
    std::string type; // "1": image
    uint64_t bytes = 0; // the packed file's size as the scan found it (0 for a row made by hand)
    // A row is known by its four columns; the size is the scan's note beside them.
    bool operator==(const CatalogueRow& other) const {
        return name == other.name && fname == other.fname && path == other.path &&
               type == other.type;
    }
};

// Where the catalogue lives: the window keeps it in its hidden list, the command line in a vector.
class Catalogue {
public:
    virtual ~Catalogue() = default;
    virtual void clear() = 0;
    virtual void append(const CatalogueRow& row) = 0;
    virtual std::size_t size() const = 0;
    virtual CatalogueRow row(std::size_t index) const = 0;
};

class VectorCatalogue final : public Catalogue {
public:
    void clear() override { rows.clear(); }
    void append(const CatalogueRow& row) override { rows.push_back(row); }
    std::size_t size() const override { return rows.size(); }
    CatalogueRow row(std::size_t index) const override { return rows.at(index); }

    std::vector<CatalogueRow> rows;
};

// Which rows of a catalogue are to be written, by row index: a row is chosen unless it was
// unchosen, so rows added after the selection was made are chosen, and a selection of no rows
// chooses everything (the conversion of every row).
class RowSelection {
public:
    std::size_t size() const { return unchosen_.size(); }
    bool chosen(std::size_t row) const { return row >= unchosen_.size() || !unchosen_[row]; }
    // Rows at and beyond size() are chosen; resizing keeps the choice of the rows that stay.
    void resize(std::size_t rows) {
        for (std::size_t row = rows; row < unchosen_.size(); ++row)
            unchosenCount_ -= unchosen_[row] ? 1 : 0;
        unchosen_.resize(rows, false);
    }
    void set(std::size_t row, bool chosen) {
        if (row >= unchosen_.size())
            unchosen_.resize(row + 1, false);
        if (unchosen_[row] == !chosen)
            return;
        unchosen_[row] = !chosen;
        unchosenCount_ += chosen ? -1 : 1;
    }
    // Of the first rows rows, how many are chosen.
    std::size_t chosenCount(std::size_t rows) const { return rows - unchosenAmong(rows); }
    bool allChosen() const { return unchosenCount_ == 0; }
    void chooseAll() {
        unchosen_.assign(unchosen_.size(), false);
        unchosenCount_ = 0;
    }

private:
    std::size_t unchosenAmong(std::size_t rows) const {
        if (rows >= unchosen_.size())
            return unchosenCount_;
        std::size_t count = 0;
        for (std::size_t row = 0; row < rows; ++row)
            count += unchosen_[row] ? 1 : 0;
        return count;
    }

    std::vector<bool> unchosen_;
    std::size_t unchosenCount_ = 0;
};

} // namespace kvx
