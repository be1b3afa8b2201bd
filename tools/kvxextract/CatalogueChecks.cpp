// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/CatalogueChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "core/PathWalk.h"
#include "disc/Intl.h"
#include "kvxextract/Reports.h"

namespace kvx::tool {

// Settles how folder paths are spelled and turns away trouble before any output exists: a target
// that can't be made or written in, a target within the source, and rows that would share an
// output. The path checks just return an answer and leave reporting to the caller, while the
// collision check reports through the Console it is given.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string AsFolder(std::string path) {
    path = WithoutTrailingSlashes(std::move(path));
    // The root is already its own slash: "/" stays "/", while "out" and "out//" both become
    // "out/".
    if (path != "/")
        path += '/';
    return path;
}

std::string TargetProblem(const std::string& folder) {
    const std::string target = WithoutTrailingSlashes(folder);
    std::string path = target;
    // The folder below path on the way to the target: the first one that would be made.
    std::string child;
    // The reason alone for the target itself; for a parent, the folder it would not let be made.
    const auto refused = [&](int error) {
        const std::string reason = std::strerror(error);
        return path == target
                   ? reason
                   : intl::Format(_("cannot create '%s': %s"), child.c_str(), reason.c_str());
    };
    for (;;) {
        // Reached one folder at a time where the path is too long to be passed whole.
        const PathAt at = ReachPath(path);
        struct stat st;
        if (at && ::fstatat(at.folder, at.name.c_str(), &st, 0) == 0) {
            if (!S_ISDIR(st.st_mode))
                return refused(ENOTDIR);
            // The effective rights: root without its read and write capabilities is refused too.
            if (::faccessat(at.folder, at.name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                return refused(errno);
            return std::string();
        }
        if (errno != ENOENT)
            return refused(errno);
        child = path;
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            path = ".";
        else if (slash == 0)
            path = "/";
        else
            path.erase(slash);
    }
}

bool InsideSource(const std::string& source, const std::string& target) {
    std::error_code ec;
    const std::string from = std::filesystem::canonical(source, ec).string();
    if (ec)
        return false;
    // The target may not exist yet, which canonical would refuse; weakly_canonical resolves the
    // part that does.
    const std::string to = std::filesystem::weakly_canonical(target, ec).string();
    if (ec)
        return false;
    // The added "/" keeps a sibling out: "/a/bc" is not inside "/a/b". The root already ends in
    // one, and "//" would match nothing.
    return to == from || to.starts_with(from == "/" ? from : from + "/");
}

VectorCatalogue WithoutCollisions(const VectorCatalogue& catalogue, const ConverterState& state,
                                  const std::string& extension, Console& console,
                                  const std::string& outputRoot) {
    VectorCatalogue kept;
    std::map<std::string, std::size_t> firstOf; // output relative to the target -> row
    for (std::size_t i = 0; i < catalogue.rows.size(); ++i) {
        const CatalogueRow& row = catalogue.rows[i];
        const std::string output = row.path + row.name + extension;
        const auto [at, isNew] = firstOf.emplace(output, i);
        if (isNew) {
            kept.rows.push_back(row);
            continue;
        }
        const CatalogueRow& first = catalogue.rows[at->second];
        const std::string source = state.SourceFolder + row.path + row.fname;
        const std::string text = intl::Format(
            _("'%s' is not written: it would make '%s' as '%s' does"), source.c_str(),
            (outputRoot + output).c_str(), (state.SourceFolder + first.path + first.fname).c_str());
        console.error(text);
        console.json(FileObject(source, outputRoot + output, 0, "failed", text));
    }
    return kept;
}

} // namespace kvx::tool
