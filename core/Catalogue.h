// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvx {

// One packed image found by the scan.
struct CatalogueRow {
    std::string name;  // file name less its last four characters
    std::string fname; // file name as listed, extension included
    std::string path; // folder relative to the source, with a trailing separator; empty at the root
    std::string type; // "1": image
    bool operator==(const CatalogueRow&) const = default;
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

} // namespace kvx
