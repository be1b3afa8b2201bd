// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A source and a target tree with a catalogue made by hand, rows in the order they are added: the
// extraction suites' run without a scan.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "fixtures/DiscTree.h"

namespace kvx::testing_core {

struct CatalogueJob {
    CatalogueJob() {
        state.SourceFolder = source.root();
        state.TargetFolder = target.root();
    }
    // Writes the packed file and catalogues it.
    std::vector<uint8_t> add(const std::string& path, const std::string& fname,
                             std::vector<uint8_t> packed) {
        source.file(path + fname, packed);
        addRow(path, fname);
        return packed;
    }
    // Catalogues a row (of type, "1" for a picture) whatever the source holds; every row counted
    // is planned.
    void addRow(const std::string& path, const std::string& fname, std::string type = "1") {
        catalogue.append({fname.substr(0, fname.size() - 4), fname, path, std::move(type)});
        state.ImageCount += 1;
        state.PlannedCount = state.ImageCount;
    }

    fixtures::DiscTree source;
    fixtures::DiscTree target;
    ConverterState state;
    VectorCatalogue catalogue;
};

} // namespace kvx::testing_core
