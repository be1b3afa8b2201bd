// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextRules.h"

#include <clocale>
#include <cstdio>
#include <vector>

namespace kvx {

namespace {

enum class Form { Drive, Unc, Posix };

// A drive path has a colon as its second character, a UNC name starts with a backslash; every
// other path (absolute or relative) is the host's own, with "/" as its separator.
Form FormOf(std::string_view path) {
    if (!path.empty() && path[0] == '/')
        return Form::Posix;
    if (path.size() >= 2 && path[1] == ':')
        return Form::Drive;
    if (!path.empty() && path[0] == '\\')
        return Form::Unc;
    return Form::Posix;
}

// 1-based position of the first backslash in path from its third character on; 0 when there is
// none. "\\server\share" gives 7: the UNC root "\\server\" is that long plus the two leading
// backslashes.
std::size_t UncRootLength(std::string_view path) {
    if (path.size() <= 2)
        return 0;
    const std::size_t pos = path.substr(2).find('\\');
    return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string DropTrailing(std::string_view folder) {
    if (folder.empty())
        return {};
    return std::string(folder.substr(0, folder.size() - 1));
}

} // namespace

std::string DefaultFolder(std::string_view executablePath) {
    const Form form = FormOf(executablePath);
    const char separator = form == Form::Posix ? '/' : '\\';
    const std::size_t last = executablePath.rfind(separator);
    const std::size_t p = last == std::string_view::npos ? 0 : last + 1;
    const std::string_view folder = executablePath.substr(0, p);

    bool isRoot = false;
    switch (form) {
    case Form::Drive:
        isRoot = p == 3;
        break;
    case Form::Unc:
        isRoot = p == UncRootLength(folder) + 2;
        break;
    case Form::Posix:
        isRoot = p == 1;
        break;
    }
    return isRoot ? std::string(folder) : DropTrailing(folder);
}

std::string NormalisePicked(std::string_view path) {
    if (path.empty())
        return {};
    std::string result(path);
    switch (FormOf(path)) {
    case Form::Drive:
        if (path.size() != 3)
            result += '\\';
        break;
    case Form::Unc:
        if (path.size() != UncRootLength(path) + 2)
            result += '\\';
        break;
    case Form::Posix:
        if (path != "/")
            result += '/';
        break;
    }
    return result;
}

std::string CleanAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return {};
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string clean;
    for (std::string_view part : parts) {
        clean += '/';
        clean.append(part);
    }
    return clean.empty() ? std::string("/") : clean;
}

std::string SizeText(int64_t bytes) {
    if (bytes <= 1024)
        return std::to_string(bytes) + "B";
    // The count in hundredths of the unit, a tie rounded up, in integers: a printf of the
    // quotient would round an exact tie such as 1152 B (1.125 KB) to even and show "1.12KB".
    const bool megabytes = bytes > 1048576;
    const auto count = static_cast<uint64_t>(bytes);
    const uint64_t unit = megabytes ? 1048576 : 1024;
    const uint64_t hundredths = count / unit * 100 + (count % unit * 100 + unit / 2) / unit;
    char text[64];
    std::snprintf(text, sizeof text, "%llu%s%02u%s",
                  static_cast<unsigned long long>(hundredths / 100),
                  std::localeconv()->decimal_point, static_cast<unsigned>(hundredths % 100),
                  megabytes ? "MB" : "KB");
    return text;
}

} // namespace kvx
