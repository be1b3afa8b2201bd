// SPDX-License-Identifier: GPL-3.0-or-later
// The command line speaks the window's language: Japanese under a Japanese locale, English under
// the C locale, every line of it, the system's reasons included.
#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/Bmp.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

struct Said {
    int code = -1;
    std::vector<std::string> lines; // standard output's, then standard error's
};

Said RunUnder(const std::string& lang, const std::vector<std::string>& args) {
    // The suite's own LC_ALL and LANGUAGE would decide instead of LANG.
    Child child(args, {"LANG=" + lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
    std::string out, err;
    const int status = child.wait(out, err);
    Said said;
    said.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const std::string& text : {out, err})
        for (const std::string& line : Lines(text))
            if (!line.empty())
                said.lines.push_back(line);
    return said;
}

// A line without what is never translated: quoted names, paths, options, the program's name,
// words in capitals (BMP, KB, SIGINT), the format values and figures.
std::string WordsOf(const std::string& line) {
    std::string text = std::regex_replace(line, std::regex("'[^']*'"), " ");
    text = std::regex_replace(text, std::regex("\"[^\"]*\""), " ");
    std::istringstream words(text);
    std::string word, kept;
    while (words >> word) {
        word = std::regex_replace(word, std::regex("^[(\\[]+|[)\\],;:.]+$"), "");
        if (word.find('/') != std::string::npos || word.starts_with("-") ||
            word.starts_with("kvxextract") || word == "bmp" || word == "png" ||
            std::regex_match(word, std::regex("[A-Z0-9.,:;()%x]+")))
            continue;
        kept += word + " ";
    }
    return kept;
}

bool HasEnglishWord(const std::string& words) {
    return std::regex_search(words, std::regex("[A-Za-z]{2,}"));
}

bool HasNonAscii(const std::string& words) {
    for (const unsigned char c : words)
        if (c >= 0x80)
            return true;
    return false;
}

class KvxExtractLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        disc_.kvx("A.KVX");
        disc_.kvx("sub/B.KVX");
        disc_.kvx("sub/b.kvx"); // makes the same output name as B.KVX
        // A packed image that the scan takes (its bitmap signature is there) but is cut short.
        disc_.file("SHORT.KVX", std::string(12, '\0') + "BM1234");
        // One whose info header is of no known size.
        std::vector<uint8_t> broken = fixtures::MakeKvx();
        broken[12 + 14] = 99;
        disc_.file("BROKEN.KVX", broken);
        // Sources that are no disc image, for the disc reader's reasons.
        disc_.file("plain/README.TXT", "read me");
        disc_.file("plain/EMPTY.iso", "");
    }

    // Every kind of line a run prints: help, a usage error, a source the system refuses, and a
    // conversion with the reasons of each kind of failure, a warning, and the summary.
    std::vector<std::vector<std::string>> Runs() {
        return {
            {"--bogus", disc_.root(), disc_.path("out")},
            {"--format=gif", disc_.root(), disc_.path("out")},
            {disc_.root()},
            {disc_.path("missing"), disc_.path("out")},
            {disc_.path("plain/README.TXT"), disc_.path("out")},
            {"--dry-run", disc_.path("plain/EMPTY.iso")},
            {"-v", disc_.root(), disc_.path("out")},
            {"-v", "-n", disc_.root(), disc_.path("out")},
            {"--dry-run", disc_.root()},
        };
    }

    DiscTree disc_;
};

TEST_F(KvxExtractLanguage, EveryLineIsJapaneseUnderAJapaneseLocale) {
    for (const auto& args : Runs()) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Said said = RunUnder("ja_JP.UTF-8", args);
        ASSERT_FALSE(said.lines.empty());
        for (const std::string& line : said.lines) {
            if (line.find('\t') != std::string::npos) // the --dry-run table, for programs
                continue;
            EXPECT_FALSE(HasEnglishWord(WordsOf(line))) << "untranslated: " << line;
            EXPECT_TRUE(HasNonAscii(WordsOf(line))) << "untranslated: " << line;
        }
    }
}

TEST_F(KvxExtractLanguage, EveryLineIsEnglishUnderTheCLocale) {
    for (const auto& args : Runs()) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Said said = RunUnder("C", args);
        ASSERT_FALSE(said.lines.empty());
        for (const std::string& line : said.lines) {
            EXPECT_FALSE(HasNonAscii(WordsOf(line))) << "not English: " << line;
            if (line.find('\t') == std::string::npos) {
                EXPECT_TRUE(HasEnglishWord(WordsOf(line))) << "no words: " << line;
            }
        }
    }
}

TEST_F(KvxExtractLanguage, TheRunsSayTheSameInBothLanguages) {
    // The same outcome whatever the language, and the system's reason in the language too.
    for (const auto& args : Runs()) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Said japanese = RunUnder("ja_JP.UTF-8", args);
        const Said english = RunUnder("C", args);
        EXPECT_EQ(japanese.code, english.code);
        EXPECT_EQ(japanese.lines.size(), english.lines.size());
    }
    const Said missing = RunUnder("ja_JP.UTF-8", {disc_.path("missing"), disc_.path("out")});
    EXPECT_THAT(missing.lines, testing::Contains(testing::HasSubstr(
                                   "そのようなファイルやディレクトリはありません")));
}

TEST(KvxExtractLanguageHelp, TheHelpIsTranslatedParagraphByParagraph) {
    const Said japanese = RunUnder("ja_JP.UTF-8", {"--help"});
    const Said english = RunUnder("C", {"--help"});
    EXPECT_EQ(japanese.code, 0);
    ASSERT_THAT(english.lines, testing::Not(testing::IsEmpty()));
    EXPECT_THAT(japanese.lines.front(), testing::StartsWith("使い方: kvxextract"));
    const std::set<std::string> englishLines(english.lines.begin(), english.lines.end());
    for (const std::string& line : japanese.lines)
        EXPECT_EQ(englishLines.count(line), 0u) << "untranslated: " << line;
}

TEST(KvxExtractLanguageHelp, TheLanguageFollowsTheWindowsRule) {
    // Japanese unless the first UI language is English; English where Japanese cannot be written.
    const struct {
        std::vector<std::string> environment;
        bool japanese;
    } cases[] = {
        {{"LANG=ja_JP.UTF-8", "LANGUAGE="}, true},
        {{"LANG=de_DE.UTF-8", "LANGUAGE="}, true},
        {{"LANG=C.UTF-8", "LANGUAGE="}, true},
        {{"LANG=de_DE.UTF-8", "LANGUAGE=de:en"}, true},
        {{"LANG=en_US.UTF-8", "LANGUAGE="}, false},
        {{"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, false},
        {{"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB:ja"}, false},
        {{"LANG=ja_JP.UTF-8", "LANGUAGE=", "LC_MESSAGES=en_US.UTF-8"}, false},
        {{"LANG=C", "LANGUAGE="}, false},
        {{"LANG=C", "LANGUAGE=ja"}, false}, // ASCII only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        std::vector<std::string> environment = c.environment;
        for (const char* unset : {"LC_ALL=", "LC_MESSAGES="})
            if (std::none_of(environment.begin(), environment.end(),
                             [unset](const std::string& e) { return e.starts_with(unset); }))
                environment.push_back(unset);
        Child child({"--bogus"}, environment);
        std::string out, err;
        child.wait(out, err);
        EXPECT_EQ(HasNonAscii(err), c.japanese) << err;
    }
}

} // namespace
} // namespace kvx
