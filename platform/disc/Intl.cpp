// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/Intl.h"

#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#ifndef KVX_INSTALL_LOCALEDIR
#define KVX_INSTALL_LOCALEDIR ""
#endif

namespace kvx::intl {

namespace {

Language chosen = Language::English;

bool Set(const char* value) {
    return value && *value;
}

// "en", "en_US.UTF-8", "en-GB", "en@quot": English; "eng" or "enx" are not.
bool IsEnglish(std::string_view name) {
    return name.starts_with("en") &&
           (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' ||
            name[2] == '@');
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

const char* Text(const char* msgid) {
    return chosen == Language::Japanese ? ::dgettext(kDomain, msgid) : msgid;
}

const char* Plural(const char* one, const char* many, unsigned long n) {
    if (chosen == Language::Japanese)
        return ::dngettext(kDomain, one, many, n);
    return n == 1 ? one : many;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(again);
    return text;
}

Language ChooseLanguage(const char* language, const char* lcAll, const char* lcMessages,
                        const char* lang, bool utf8) {
    std::string_view first;
    if (Set(language)) {
        first = language;
        first = first.substr(0, first.find(':'));
    } else if (Set(lcAll)) {
        first = lcAll;
    } else if (Set(lcMessages)) {
        first = lcMessages;
    } else if (Set(lang)) {
        first = lang;
    }
    if (IsEnglish(first) || !utf8)
        return Language::English;
    return Language::Japanese;
}

Language UseUserLanguage(const std::string& programFolder, bool forWindow) {
    // Numbers stay in the C locale: the JSON lines and the summary's figures must not change
    // with the user's decimal comma.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    chosen = ChooseLanguage(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                            std::getenv("LC_MESSAGES"), std::getenv("LANG"), utf8 || forWindow);
    if (chosen == Language::English) {
        // The system's reasons in English too, whatever LANGUAGE lists after English.
        std::setlocale(LC_MESSAGES, "C");
        return chosen;
    }
    // gettext reads LANGUAGE in any locale but "C", and the user's locale may be German or have
    // no catalogue of ours: Japanese first, for our messages and the system's alike.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    const char* language = std::getenv("LANGUAGE");
    if (!Set(language) || !std::string_view(language).starts_with("ja"))
        ::setenv("LANGUAGE", "ja", 1);

    std::vector<std::string> folders;
    if (!programFolder.empty()) {
        folders.push_back(programFolder + "/../share/locale");
        folders.push_back(programFolder + "/../locale");
    }
    if (*KVX_INSTALL_LOCALEDIR)
        folders.emplace_back(KVX_INSTALL_LOCALEDIR);
    for (const std::string& folder : folders) {
        if (Exists(folder + "/ja/LC_MESSAGES/" + kDomain + ".mo")) {
            ::bindtextdomain(kDomain, folder.c_str());
            break;
        }
    }
    // Our texts in UTF-8, as the terminal's character set is.
    ::bind_textdomain_codeset(kDomain, "UTF-8");
    return chosen;
}

Language CurrentLanguage() {
    return chosen;
}

} // namespace kvx::intl
