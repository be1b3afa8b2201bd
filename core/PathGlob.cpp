// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PathGlob.h"

#include <cstdint>

namespace kvx {

namespace {

char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matching with a table of the (pattern, path) positions already found not to match, so a
// pattern of many stars costs at most pattern length times path length steps, never the
// exponential backtracking of a plain recursive matcher.
class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view path)
        : p_(pattern), t_(path), failed_((p_.size() + 1) * (t_.size() + 1), 0) {}

    bool at(std::size_t p, std::size_t t) {
        uint8_t& known = failed_[p * (t_.size() + 1) + t];
        if (known)
            return false;
        const bool result = step(p, t);
        if (!result)
            known = 1;
        return result;
    }

private:
    bool step(std::size_t p, std::size_t t) {
        const std::size_t n = t_.size();
        if (p == p_.size())
            return t == n;
        const char c = p_[p];
        if (c == '*' && p + 1 < p_.size() && p_[p + 1] == '*') {
            std::size_t q = p + 2;
            while (q < p_.size() && p_[q] == '*')
                ++q;
            // "**/" standing for whole folders may also stand for none.
            const bool folders = q < p_.size() && p_[q] == '/' && (p == 0 || p_[p - 1] == '/');
            if (folders) {
                for (std::size_t k = t; k <= n; ++k)
                    if ((k == t || t_[k - 1] == '/') && at(q + 1, k))
                        return true;
                return false;
            }
            for (std::size_t k = t; k <= n; ++k)
                if (at(q, k))
                    return true;
            return false;
        }
        if (c == '*') {
            for (std::size_t k = t;; ++k) {
                if (at(p + 1, k))
                    return true;
                if (k == n || t_[k] == '/')
                    return false;
            }
        }
        if (c == '?') {
            if (t == n || t_[t] == '/')
                return false;
            // One character: a UTF-8 lead byte takes its continuation bytes along.
            std::size_t end = t + 1;
            if (static_cast<unsigned char>(t_[t]) >= 0xC0)
                while (end < n && (static_cast<unsigned char>(t_[end]) & 0xC0) == 0x80)
                    ++end;
            return at(p + 1, end);
        }
        if (c == '\\' && p + 1 < p_.size())
            return t < n && Folded(t_[t]) == Folded(p_[p + 1]) && at(p + 2, t + 1);
        return t < n && Folded(t_[t]) == Folded(c) && at(p + 1, t + 1);
    }

    std::string_view p_;
    std::string_view t_;
    std::vector<uint8_t> failed_;
};

} // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) {
    return Matcher(pattern, path).at(0, 0);
}

std::string PathPattern(std::string_view given) {
    while (given.starts_with("./"))
        given.remove_prefix(2);
    while (given.starts_with('/'))
        given.remove_prefix(1);
    std::string pattern(given);
    if (pattern.ends_with('/'))
        pattern += "**";
    return pattern;
}

bool PathFilter::takes(std::string_view path) const {
    for (const Rule& rule : rules_)
        if (GlobMatch(rule.pattern, path))
            return rule.include;
    return true;
}

} // namespace kvx
