// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The messages of the programs' layers without Qt (the disc-image reader, the core, the command
// lines): GNU gettext of the C library. English is the source text; the Japanese catalogue is
// built by msgfmt from translations/ja.po and installed as share/locale/ja/LC_MESSAGES/kvxconv.mo.
//
//   throw DiscError(path, _("an empty file (0 bytes), not a disc image"));
//   Format(_("cannot open '%s': %s"), path.c_str(), reason.c_str())
//   Format(P_("%lld file", "%lld files", n), n)
//
// A translation may put the arguments in another order with "%2$s". The language is the
// window's: Japanese unless the user's first UI language is English (ChooseLanguage below).

#include <string>

namespace kvx::intl {

inline constexpr const char kDomain[] = "kvxconv";

// The chosen language's text for msgid (msgid itself in English or when it has no translation).
const char* Text(const char* msgid) __attribute__((format_arg(1)));
// The form of one or many for n.
const char* Plural(const char* one, const char* many, unsigned long n)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));

// printf into a string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class Language { English, Japanese };

// The window's rule for the values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (null or empty:
// unset): the first UI language is LANGUAGE's first entry, else the first of the other three
// that is set; English when that is English ("en", "en_GB.UTF-8", ...), Japanese otherwise
// ("C" and an unset one included). Text for a terminal also needs a character set that can
// write Japanese: where the locale's is not UTF-8 (the C locale's is ASCII) it is English.
Language ChooseLanguage(const char* language, const char* lcAll, const char* lcMessages,
                        const char* lang, bool utf8);

// For text printed on a terminal (kvxextract, and kvxconv before its window): takes the user's
// locale for the character set and the system's messages (LC_CTYPE, LC_MESSAGES; numbers keep
// the C locale, so the figures written stay the same), chooses the language from the
// environment and finds the catalogue: below the program's own folder as installed
// (../share/locale), beside it in the build tree (../locale), else where the build was
// configured to install it. strerror() then speaks the same language. programFolder may be
// empty (the configured place alone). Call it before any message, from one thread.
Language UseUserLanguage(const std::string& programFolder);

// For a process with a window, whose language the window has chosen (by the same rule, as Qt
// reads the environment): the catalogue is read by this unit itself, so that the environment
// stays the user's own for the programs the window starts (the C library's gettext would need
// LANGUAGE changed to speak Japanese in a German locale). Undoes what UseUserLanguage changed in
// the environment. The system's reasons follow the user's locale.
void UseWindowLanguage(const std::string& programFolder, Language language);

// The language chosen by UseUserLanguage (English before it).
Language CurrentLanguage();

} // namespace kvx::intl

#define _(msgid) ::kvx::intl::Text(msgid)
#define N_(msgid) msgid
#define P_(one, many, n) ::kvx::intl::Plural(one, many, n)
