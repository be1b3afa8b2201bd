// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/Intl.h"

#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#ifndef KVX_INSTALL_LOCALEDIR
#define KVX_INSTALL_LOCALEDIR ""
#endif

namespace kvx::intl {

namespace {

Language chosen = Language::English;

// A catalogue as msgfmt writes it (a .mo file: a header, then two tables of (length, offset)
// for the sorted original texts and their translations), held whole in memory.
class Catalogue {
public:
    bool load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < 28)
            return false;
        const uint32_t magic = word(0);
        if (magic != 0x950412de && magic != 0xde120495)
            return false;
        swapped_ = magic == 0xde120495;
        count_ = word(8);
        originals_ = word(12);
        translations_ = word(16);
        if (originals_ > bytes_.size() || translations_ > bytes_.size() ||
            count_ > (bytes_.size() - std::max(originals_, translations_)) / 8)
            return false;
        return true;
    }

    // The translation of key (for a plural, the two forms with a NUL between), or null.
    const char* find(std::string_view key) const {
        uint32_t low = 0, high = count_;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            const std::optional<std::string_view> original = text(originals_, middle);
            if (!original)
                return nullptr;
            if (*original == key) {
                const std::optional<std::string_view> translation = text(translations_, middle);
                return translation && !translation->empty() ? translation->data() : nullptr;
            }
            if (*original < key)
                low = middle + 1;
            else
                high = middle;
        }
        return nullptr;
    }

private:
    uint32_t word(std::size_t at) const {
        uint32_t value = 0;
        std::memcpy(&value, bytes_.data() + at, 4);
        return swapped_ ? __builtin_bswap32(value) : value;
    }

    // Entry i of the table at offset table: its text, NUL-terminated in the file.
    std::optional<std::string_view> text(uint32_t table, uint32_t i) const {
        const uint32_t length = word(table + std::size_t{i} * 8);
        const uint32_t offset = word(table + std::size_t{i} * 8 + 4);
        if (offset >= bytes_.size() || length >= bytes_.size() - offset ||
            bytes_[offset + length] != '\0')
            return std::nullopt;
        return std::string_view(bytes_.data() + offset, length);
    }

    std::vector<char> bytes_;
    bool swapped_ = false;
    uint32_t count_ = 0;
    uint32_t originals_ = 0;
    uint32_t translations_ = 0;
};

// The window's catalogue, read once before any message and only read after.
Catalogue* windowCatalogue = nullptr;

// LANGUAGE as the user set it, when UseUserLanguage changed it.
std::optional<std::optional<std::string>> userLanguage;

bool Set(const char* value) {
    return value && *value;
}

// "en", "en_US.UTF-8", "en-GB", "en@quot": English; "eng" or "enx" are not.
bool IsEnglish(std::string_view name) {
    return name.starts_with("en") && (name.size() == 2 || name[2] == '_' || name[2] == '-' ||
                                      name[2] == '.' || name[2] == '@');
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

const char* Text(const char* msgid) {
    if (chosen != Language::Japanese)
        return msgid;
    if (windowCatalogue) {
        const char* translation = windowCatalogue->find(msgid);
        return translation ? translation : msgid;
    }
    return ::dgettext(kDomain, msgid);
}

const char* Plural(const char* one, const char* many, unsigned long n) {
    if (chosen != Language::Japanese)
        return n == 1 ? one : many;
    if (windowCatalogue) {
        // Japanese has one form: the first.
        const char* translation = windowCatalogue->find(std::string(one) + '\0' + many);
        return translation ? translation : n == 1 ? one : many;
    }
    return ::dngettext(kDomain, one, many, n);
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

namespace {

// The folder holding ja/LC_MESSAGES/kvxconv.mo, or "".
std::string CatalogueFolder(const std::string& programFolder) {
    std::vector<std::string> folders;
    if (!programFolder.empty()) {
        folders.push_back(programFolder + "/../share/locale");
        folders.push_back(programFolder + "/../locale");
    }
    if (*KVX_INSTALL_LOCALEDIR)
        folders.emplace_back(KVX_INSTALL_LOCALEDIR);
    for (const std::string& folder : folders)
        if (Exists(folder + "/ja/LC_MESSAGES/" + kDomain + ".mo"))
            return folder;
    return std::string();
}

} // namespace

Language UseUserLanguage(const std::string& programFolder) {
    // Numbers stay in the C locale: the JSON lines and the summary's figures must not change
    // with the user's decimal comma.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    chosen = ChooseLanguage(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                            std::getenv("LC_MESSAGES"), std::getenv("LANG"), utf8);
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
    if (!Set(language) || !std::string_view(language).starts_with("ja")) {
        if (!userLanguage)
            userLanguage = language ? std::optional<std::string>(language) : std::nullopt;
        ::setenv("LANGUAGE", "ja", 1);
    }
    const std::string folder = CatalogueFolder(programFolder);
    if (!folder.empty())
        ::bindtextdomain(kDomain, folder.c_str());
    // Our texts in UTF-8, as the terminal's character set is.
    ::bind_textdomain_codeset(kDomain, "UTF-8");
    return chosen;
}

void UseWindowLanguage(const std::string& programFolder, Language language) {
    if (userLanguage) {
        if (*userLanguage)
            ::setenv("LANGUAGE", (*userLanguage)->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
        userLanguage.reset();
    }
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    chosen = language;
    // The system's reasons in Japanese too where that locale is there (the environment is left
    // alone; a LANGUAGE of the user's own still decides them).
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (language == Language::Japanese && messages && !std::string_view(messages).starts_with("ja"))
        std::setlocale(LC_MESSAGES, "ja_JP.UTF-8");
    if (language == Language::Japanese && !windowCatalogue) {
        static Catalogue catalogue;
        const std::string folder = CatalogueFolder(programFolder);
        if (!folder.empty() &&
            catalogue.load(folder + "/ja/LC_MESSAGES/" + std::string(kDomain) + ".mo"))
            windowCatalogue = &catalogue;
    }
}

Language CurrentLanguage() {
    return chosen;
}

} // namespace kvx::intl
