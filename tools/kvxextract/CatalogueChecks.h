// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kvxextract checks of its arguments and of the catalogue before anything is written: the
// target folder, a target inside the source, and two packed images that would make one output.

#include <string>

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "kvxextract/Console.h"

namespace kvx::tool {

// A folder argument as the core wants it: a POSIX path ending with exactly one "/". No drive or
// UNC form applies: "x:" is a folder named "x:".
std::string AsFolder(std::string path);

// folder without the "/" it may end with ("/" stays).
std::string WithoutTrailingSlashes(std::string path);

// Why folder (as given) cannot take the outputs, found without making anything: it, or the
// nearest of its parents that exists, must be a folder this process may write in. For the folder
// itself the system's reason ("Permission denied"); for a parent, the folder it would refuse to
// have made ("cannot create 'ro/out': Permission denied"). Empty when it can.
std::string TargetProblem(const std::string& folder);

// Whether the target lies inside the source (or is it), by their real paths.
bool InsideSource(const std::string& source, const std::string& target);

// Keeps the first row of each output name; reports each later one, naming both packed files.
VectorCatalogue WithoutCollisions(const VectorCatalogue& catalogue, const ConverterState& state,
                                  const std::string& extension, Console& console,
                                  const std::string& outputRoot);

} // namespace kvx::tool
