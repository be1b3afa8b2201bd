// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/TypeByExtension.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace shell {

namespace {

constexpr std::size_t Unterminated = std::string_view::npos;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// The end (one past the "]") of the bracket expression that opens at `at`, or Unterminated.
std::size_t BracketEnd(std::string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^'))
        ++i;
    if (i < pattern.size() && pattern[i] == ']')
        ++i; // a "]" first is a member
    while (i < pattern.size() && pattern[i] != ']')
        ++i;
    return i < pattern.size() ? i + 1 : Unterminated;
}

// Whether the members of a bracket expression (between its brackets) take in a ".".
bool BracketTakesDot(std::string_view members) {
    if (members.empty() || members[0] == '!' || members[0] == '^')
        return true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i] == '.')
            return true;
        if (i + 2 < members.size() && members[i + 1] == '-') {
            if (members[i] <= '.' && '.' <= members[i + 2])
                return true;
            i += 2;
        }
    }
    return false;
}

// "*." and then nothing that can match a dot: the pattern's dot can only be the name's last
// one, so whether it matches depends on the name's extension alone.
bool LooksAtExtensionOnly(std::string_view pattern) {
    if (pattern.size() < 2 || pattern[0] != '*' || pattern[1] != '.')
        return false;
    for (std::size_t i = 2; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '?' || c == '.' || c == '\\')
            return false;
        if (c == '[') {
            const std::size_t end = BracketEnd(pattern, i);
            if (end == Unterminated || BracketTakesDot(pattern.substr(i + 1, end - i - 2)))
                return false;
            i = end - 1;
        }
    }
    return true;
}

bool ReadFile(const QString& path, std::string& content) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    content.assign(bytes.constData(), std::size_t(bytes.size()));
    return file.error() == QFile::NoError;
}

} // namespace

void NameShapes::Add(std::string_view pattern) {
    if (pattern.empty() || pattern == "__NOGLOBS__" || LooksAtExtensionOnly(pattern))
        return;
    // The runs of plain characters between the wildcards ("*", "?", a bracket expression, an
    // escaped character): a name the pattern matches holds every one of them.
    std::string_view leading, trailing, longest;
    bool wild = false;
    std::size_t runStart = 0;
    const auto endRun = [&](std::size_t end) {
        const std::string_view run = pattern.substr(runStart, end - runStart);
        if (!wild)
            leading = run;
        if (run.size() > longest.size())
            longest = run;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t next = i + 1;
        if (c == '[') {
            next = BracketEnd(pattern, i);
            if (next == Unterminated) {
                usable_ = false; // read otherwise by the database, perhaps: tell nothing apart
                return;
            }
        } else if (c == '\\') {
            next = std::min(pattern.size(), i + 2);
        } else if (c != '*' && c != '?') {
            i = next;
            continue;
        }
        endRun(i);
        wild = true;
        runStart = next;
        i = next;
    }
    trailing = pattern.substr(runStart);
    if (trailing.size() > longest.size())
        longest = trailing;
    if (!wild) {
        literals_.insert(LowerAscii(pattern));
        if (pattern.size() < literalLengths_.size())
            literalLengths_[pattern.size()] = true;
    } else if (!leading.empty())
        prefixes_.push_back(LowerAscii(leading));
    else if (!trailing.empty())
        suffixes_[static_cast<unsigned char>(LowerAscii(trailing.back())) & 0x7F].push_back(
            LowerAscii(trailing));
    else if (!longest.empty())
        inner_.push_back(LowerAscii(longest));
    else
        usable_ = false; // it may match any name
}

NameShapes NameShapes::FromGlobLists(const std::vector<std::string>& globLists, bool usable) {
    NameShapes shapes;
    shapes.usable_ = usable;
    for (const std::string& list : globLists) {
        std::size_t at = 0;
        while (at < list.size()) {
            std::size_t end = list.find('\n', at);
            if (end == std::string::npos)
                end = list.size();
            const std::string_view line(list.data() + at, end - at);
            at = end + 1;
            if (line.empty() || line[0] == '#')
                continue;
            const std::size_t first = line.find(':');
            const std::size_t second =
                first == std::string_view::npos ? first : line.find(':', first + 1);
            if (second == std::string_view::npos) {
                shapes.usable_ = false;
                continue;
            }
            // The pattern, and the pattern without what may be a field of flags after it: a
            // pattern that holds a colon itself is taken both ways.
            const std::string_view rest = line.substr(second + 1);
            shapes.Add(rest);
            if (const std::size_t flags = rest.rfind(':'); flags != std::string_view::npos)
                shapes.Add(rest.substr(0, flags));
        }
    }
    return shapes;
}

NameShapes NameShapes::Installed() {
    // The folders the MIME database reads, as it finds them: in each, the binary cache if there
    // is one (its glob list lies beside it), else the definitions themselves.
    const QStringList folders =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                  QStandardPaths::LocateDirectory);
    std::vector<std::string> lists;
    bool usable = true, anyCache = false, systemDefinitions = false;
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QStringLiteral("/packages/freedesktop.org.xml")))
            systemDefinitions = true;
        if (QFileInfo::exists(folder + QStringLiteral("/mime.cache"))) {
            anyCache = true;
            std::string list;
            if (ReadFile(folder + QStringLiteral("/globs2"), list))
                lists.push_back(std::move(list));
            else
                usable = false;
        } else if (QDir(folder + QStringLiteral("/packages")).exists()) {
            usable = false;
        }
    }
    // Without the system's definitions the database uses a copy of its own.
    return FromGlobLists(lists, usable && anyCache && systemDefinitions);
}

std::string_view NameShapes::TypingExtension(std::string_view name) const {
    if (!usable_)
        return {};
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // Every name of a listing is asked about: lower-cased on the stack where it fits (a file
    // name does), and looked up as a whole only where some whole name is of its length.
    std::array<char, 256> buffer;
    std::string longer;
    std::string_view shown;
    if (name.size() <= buffer.size()) {
        std::transform(name.begin(), name.end(), buffer.begin(),
                       [](char c) { return LowerAscii(c); });
        shown = std::string_view(buffer.data(), name.size());
    } else {
        longer = LowerAscii(name);
        shown = longer;
    }
    if ((shown.size() >= literalLengths_.size() || literalLengths_[shown.size()]) &&
        literals_.find(shown) != literals_.end())
        return {};
    for (const std::string& prefix : prefixes_)
        if (shown.starts_with(prefix))
            return {};
    for (const std::string& suffix : suffixes_[static_cast<unsigned char>(shown.back()) & 0x7F])
        if (shown.ends_with(suffix))
            return {};
    for (const std::string& part : inner_)
        if (shown.find(part) != std::string_view::npos)
            return {};
    return name.substr(dot);
}

} // namespace shell
