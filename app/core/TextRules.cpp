#include "core/TextRules.h"

#include <cstdio>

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

std::string SizeText(int64_t bytes) {
    char text[64];
    // Extended precision holds every 64-bit count exactly, so the scaling by a power of two is
    // exact and only the printing rounds.
    if (bytes > 1048576)
        std::snprintf(text, sizeof text, "%.2LfMB", static_cast<long double>(bytes) * 0x1p-20L);
    else if (bytes > 1024)
        std::snprintf(text, sizeof text, "%.2LfKB", static_cast<long double>(bytes) * 0x1p-10L);
    else
        std::snprintf(text, sizeof text, "%lldB", static_cast<long long>(bytes));
    return text;
}

} // namespace kvx
