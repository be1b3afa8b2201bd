// SPDX-License-Identifier: GPL-3.0-or-later
// What kvxextract writes besides the bitmaps: PNG pictures, JSON lines, the --dry-run table, and
// names and the progress line on a terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/TreeTest.h"
#include "kvxextract/ExtractTool.h"
#include "kvxextract/TextEscape.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

// A 32-bit bitmap with an alpha channel (a 108-byte info header with colour masks), the pixels
// going from opaque to transparent across each row.
std::vector<uint8_t> WithAlpha() {
    // The headers take 14 + 108 = 122 bytes and the pixels 4 x 3 x 4 = 48, so the file comes to
    // 170. Fields are written at byte offsets from the start of the file.
    constexpr int32_t kWidth = 4, kHeight = 3;
    std::vector<uint8_t> bmp(14 + 108, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    fixtures::PutLe32(bmp, 10, 14 + 108);
    fixtures::PutLe32(bmp, 14, 108);
    fixtures::PutLe32(bmp, 18, kWidth);
    fixtures::PutLe32(bmp, 22, kHeight);
    fixtures::PutLe16(bmp, 26, 1);
    fixtures::PutLe16(bmp, 28, 32);
    fixtures::PutLe32(bmp, 30, 3); // BI_BITFIELDS
    fixtures::PutLe32(bmp, 34, kWidth * kHeight * 4);
    fixtures::PutLe32(bmp, 54, 0x00FF0000);
    fixtures::PutLe32(bmp, 58, 0x0000FF00);
    fixtures::PutLe32(bmp, 62, 0x000000FF);
    fixtures::PutLe32(bmp, 66, 0xFF000000);
    fixtures::PutLe32(bmp, 70, 0x73524742); // 'sRGB'
    // A positive height means the bottom row comes first. Rows need no padding, as 4 bytes a pixel
    // always end on a 4-byte boundary. Alpha runs 255, 175, 95, 15 across x and is the same in
    // every row.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bmp.push_back(static_cast<uint8_t>(40 * x));       // blue
            bmp.push_back(static_cast<uint8_t>(60 * y));       // green
            bmp.push_back(200);                                // red
            bmp.push_back(static_cast<uint8_t>(255 - 80 * x)); // alpha
        }
    }
    fixtures::PutLe32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    return bmp;
}

// The pixels of every PNG, decoded by Qt, are those of its bitmap: Qt's own reading of the
// bitmap for every kind but 16 bits, where the PNG keeps full channels full (Qt's reader darkens
// white to 248) and holds what the fixtures promise, exactly. The PNG's layout (palette, RGB,
// RGBA) is each picture's own and alpha is kept.
TEST(KvxExtractOutput, PngHoldsTheBitmapsPixelsForEveryKind) {
    struct Picture {
        std::string name;
        std::vector<uint8_t> bmp;
        std::optional<fixtures::BmpShape> shape;
    };
    std::vector<Picture> pictures;
    for (const fixtures::BmpShape& shape : fixtures::EveryKind())
        pictures.push_back({fixtures::KindName(shape), fixtures::MakeBmp(shape), shape});
    // Larger pictures of a few kinds: many rows for the filters, many colours or few.
    for (const fixtures::BmpShape& shape :
         {fixtures::BmpShape{.width = 301, .height = 203, .bitCount = 24,
                             .pattern = fixtures::Pattern::Plasma},
          fixtures::BmpShape{.width = 200, .height = 150, .bitCount = 24,
                             .pattern = fixtures::Pattern::Checker},
          fixtures::BmpShape{.width = 257, .height = 99, .bitCount = 32, .alpha = true,
                             .infoSize = 124, .pattern = fixtures::Pattern::Rings},
          fixtures::BmpShape{.width = 120, .height = 80, .bitCount = 16, .rgb565 = true,
                             .pattern = fixtures::Pattern::Gradient}})
        pictures.push_back({fixtures::KindName(shape), fixtures::MakeBmp(shape), shape});
    pictures.push_back({"32-bit with alpha", WithAlpha(), std::nullopt});
    DiscTree source;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        source.file("K" + std::to_string(i) + ".KVX", fixtures::PackKvx(pictures[i].bmp));
    DiscTree target;

    const ToolRun run = Extract({"--format=png", source.root(), target.root()});

    ASSERT_EQ(run.code, tool::kExitOk) << run.err;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        const std::string png = target.path("K" + std::to_string(i) + ".PNG");
        const std::vector<uint8_t> bytes = ReadFileBytes(png);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        const std::vector<uint8_t>& bmp = pictures[i].bmp;
        const QImage want = QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
        const QImage got(QString::fromStdString(png), "PNG");
        ASSERT_FALSE(want.isNull());
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got.hasAlphaChannel(), want.hasAlphaChannel());
        const std::optional<fixtures::BmpShape>& shape = pictures[i].shape;
        if (!shape || shape->bitCount != 16) {
            EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32),
                      want.convertToFormat(QImage::Format_ARGB32));
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const fixtures::Rgb c = fixtures::ExpectedPixel(*shape, x, y);
                if (got.pixel(x, y) != qRgb(c.r, c.g, c.b))
                    wrong += 1;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The alpha bitmap really is one: its last column is nearly transparent.
    const QImage alpha(
        QString::fromStdString(target.path("K" + std::to_string(pictures.size() - 1) + ".PNG")));
    EXPECT_EQ(qAlpha(alpha.pixel(3, 0)), 15);
    EXPECT_THAT(ListFiles(target.root()), Not(::testing::Contains(HasSubstr(".BMP"))));
}

// White 16-bit pixels stay white in the PNG, for 5-5-5 and 5-6-5 alike.
TEST(KvxExtractOutput, PngOfA16BitPictureKeepsWhiteWhite) {
    DiscTree source;
    for (const bool rgb565 : {false, true}) {
        std::vector<uint8_t> bmp =
            fixtures::MakeBmp({.width = 2, .height = 1, .bitCount = 16, .rgb565 = rgb565});
        const std::size_t pixels = bmp.size() - 4;
        fixtures::PutLe16(bmp, pixels, rgb565 ? 0xFFFF : 0x7FFF);
        fixtures::PutLe16(bmp, pixels + 2, 0);
        source.file(rgb565 ? "W565.KVX" : "W555.KVX", fixtures::PackKvx(bmp));
    }
    DiscTree target;

    const ToolRun run = Extract({"--format=png", source.root(), target.root()});

    ASSERT_EQ(run.code, tool::kExitOk) << run.err;
    for (const char* name : {"W555.PNG", "W565.PNG"}) {
        SCOPED_TRACE(name);
        const QImage got(QString::fromStdString(target.path(name)), "PNG");
        ASSERT_EQ(got.size(), QSize(2, 1));
        EXPECT_EQ(got.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(got.pixel(1, 0), qRgb(0, 0, 0));
    }
}

// A refused picture costs its own row and no more: GOOD.PNG is still written, the run ends with
// kExitFailures, and the earlier BAD.PNG stays byte for byte. The listing also shows that no
// half-written file is left behind.
TEST(KvxExtractOutput, PngOfAPictureTheReaderRefusesFailsThatRowOnly) {
    DiscTree source;
    source.kvx("GOOD.KVX");
    std::vector<uint8_t> bad = fixtures::MakeKvx({.width = 4, .height = 4, .bitCount = 8});
    // The bitmap starts after a 12-byte header, and its count of colours sits at offset 46. An
    // 8-bit picture can index no more than 256.
    fixtures::PutLe32(bad, 12 + 46, 100000); // a palette of 100,000 colours
    source.file("BAD.KVX", bad);
    DiscTree target;
    target.file("BAD.PNG", "older");

    const ToolRun run = Extract({"--format", "png", source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    EXPECT_THAT(run.err,
                HasSubstr("kvxextract: '" + source.path("BAD.KVX") + "' is not a valid bitmap: "));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("BAD.PNG", "GOOD.PNG"));
    EXPECT_EQ(ReadFileBytes(target.path("BAD.PNG")),
              std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
}

// The bytes a JSON string stands for: UTF-8, except U+DC80 to U+DCFF, each one byte.
std::string NameBytes(const QString& text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A low surrogate with no high one before it isn't text, so it can carry a raw byte:
        // 0xDC83 - 0xDC00 = 0x83. After a high surrogate the same unit is half of a real
        // character.
        if (unit >= 0xDC80 && unit <= 0xDCFF && !(i > 0 && text[i - 1].isHighSurrogate())) {
            bytes += static_cast<char>(unit - 0xDC00);
            continue;
        }
        qsizetype length = 1;
        // A pair is converted whole, as half of it has no UTF-8 form. The loop's ++i steps over
        // the first unit and length - 1 over the second.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            length = 2;
        bytes += text.mid(i, length).toStdString();
        i += length - 1;
    }
    return bytes;
}

// A line that doesn't parse is reported with its text and still adds an empty object, so the
// caller goes on. ASSERT macros can't be used in a function that returns a value.
std::vector<QJsonObject> ParseLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(text)) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(document.isObject()) << line;
        objects.push_back(document.object());
    }
    return objects;
}

// Names that a terminal, a tab-separated table or JSON must not take as they are.
const std::vector<std::string> kAwkwardNames = {
    "TAB\tNAME.KVX",
    "NEW\nLINE.KVX",
    "\x83\x65\x83\x58\x83\x67.KVX", // "テスト" in Shift-JIS: not UTF-8
    "QUOTE\"BACK\\SLASH.KVX",
    "\xe7\x94\xbb\xe5\x83\x8f.KVX", // "画像" in UTF-8
    "ESC\x1b[31m.KVX",
};

// The paths built from raw bytes must equal what NameBytes() makes of the parsed JSON. Comparing
// whole maps catches a missing, extra or altered name without relying on the order of the rows.
TEST(KvxExtractOutput, JsonLinesGiveEveryNameBackExactly) {
    DiscTree source;
    std::map<std::string, std::string> expected; // source -> output
    DiscTree target;
    for (const std::string& name : kAwkwardNames) {
        source.kvx("SUB/" + name);
        expected[source.path("SUB/" + name)] =
            target.path("SUB/" + name.substr(0, name.size() - 4) + ".BMP");
    }
    // A link to nothing fails at opening, and the byte 0xff in its name puts the error object to
    // the same test of exact names.
    source.link("SUB/BROKEN\xff.KVX", "nowhere");

    const ToolRun run = Extract({"--json", source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    const std::vector<QJsonObject> objects = ParseLines(run.out);
    std::map<std::string, std::string> written;
    int errors = 0;
    for (const QJsonObject& object : objects) {
        const QString type = object["type"].toString();
        if (type == "file") {
            EXPECT_EQ(object["status"].toString(), "written");
            const std::string output = NameBytes(object["output"].toString());
            written[NameBytes(object["source"].toString())] = output;
            EXPECT_EQ(static_cast<qint64>(object["bytes"].toDouble()),
                      static_cast<qint64>(ReadFileBytes(output).size()));
        } else if (type == "error") {
            errors += 1;
            EXPECT_EQ(NameBytes(object["source"].toString()), source.path("SUB/BROKEN\xff.KVX"));
            EXPECT_THAT(object["error"].toString().toStdString(), HasSubstr("No such file"));
        }
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(errors, 1);
    ASSERT_FALSE(objects.empty());
    // The summary comes last. The broken link counts as failed but not as found, so found and
    // written are both 6 and failed is 1.
    const QJsonObject summary = objects.back();
    EXPECT_EQ(summary["type"].toString(), "summary");
    EXPECT_EQ(summary["found"].toInt(), static_cast<int>(kAwkwardNames.size()));
    EXPECT_EQ(summary["written"].toInt(), static_cast<int>(kAwkwardNames.size()));
    EXPECT_EQ(summary["failed"].toInt(), 1);
    // The human summary moved to standard error.
    EXPECT_THAT(run.err, HasSubstr("wrote 6 files"));
}

// Tabs separate fields and newlines separate rows, so those inside names must come out escaped.
// The line count shows that no name broke a row, the field count that none split a column.
TEST(KvxExtractOutput, DryRunTableAndJsonAreSafeForAnyName) {
    DiscTree source;
    for (const std::string& name : kAwkwardNames)
        source.kvx("D\tIR/" + name);

    const ToolRun table = Extract({"--dry-run", source.root()});
    EXPECT_EQ(table.code, tool::kExitOk);
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), kAwkwardNames.size() + 1);
    EXPECT_EQ(lines[0], "name\tfname\tpath\ttype");
    std::vector<std::string> fnames;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Four fields; undoing the escapes gives the names back.
        std::vector<std::string> fields(1);
        for (std::size_t k = 0; k < lines[i].size(); ++k) {
            const char c = lines[i][k];
            // A raw tab is a separator; a tab of the name arrives as a backslash and 't'. A
            // backslash takes the next character with it: t, n and r become control characters,
            // and others stand for themselves, which makes a doubled backslash one again.
            if (c == '\t') {
                fields.emplace_back();
            } else if (c == '\\' && k + 1 < lines[i].size()) {
                const char e = lines[i][++k];
                fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            } else {
                fields.back() += c;
            }
        }
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        EXPECT_EQ(fields[2], "D\tIR/");
        EXPECT_EQ(fields[0] + ".KVX", fields[1]);
        fnames.push_back(fields[1]);
    }
    EXPECT_THAT(fnames, ::testing::UnorderedElementsAreArray(kAwkwardNames));

    const ToolRun json = Extract({"--dry-run", "--json", source.root()});
    EXPECT_EQ(json.code, tool::kExitOk);
    std::vector<std::string> sources;
    for (const QJsonObject& object : ParseLines(json.out)) {
        if (object["type"].toString() != "file")
            continue;
        EXPECT_EQ(object["status"].toString(), "found");
        sources.push_back(NameBytes(object["source"].toString()));
        // A dry run reports the size of the bitmap, which is that of the packed file less its
        // 12-byte header.
        EXPECT_EQ(static_cast<qint64>(object["bytes"].toDouble()),
                  static_cast<qint64>(fixtures::MakeBmp({}).size()));
    }
    std::vector<std::string> want;
    for (const std::string& name : kAwkwardNames)
        want.push_back(source.path("D\tIR/" + name));
    EXPECT_THAT(sources, ::testing::UnorderedElementsAreArray(want));
}

// The same bytes go through three escapings. JSON turns a byte outside valid UTF-8 into U+DC00
// plus its value, so it can be undone. TSV changes tab, newline, carriage return and backslash and
// leaves the other bytes here raw. Terminal text replaces control characters and invalid bytes by
// their hex value but leaves a backslash single, so it can't always be undone.
TEST(KvxExtractOutput, TextEscapesTable) {
    const struct {
        std::string bytes, json, tsv, terminal;
    } cases[] = {
        {"plain.KVX", "\"plain.KVX\"", "plain.KVX", "plain.KVX"},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\"", "a\\tb\\nc\\rd", "a\\x09b\\x0ac\\x0dd"},
        {"q\"b\\s", "\"q\\\"b\\\\s\"", "q\"b\\\\s", "q\"b\\s"},
        {"\x83\x65", "\"\\udc83e\"", "\x83\x65", "\\x83e"},
        {"\xff\xfe", "\"\\udcff\\udcfe\"", "\xff\xfe", "\\xff\\xfe"},
        {"\x1b[31m", "\"\\u001b[31m\"", "\x1b[31m", "\\x1b[31m"},
        {"\xc2\x9b"
         "2J",
         "\"\xc2\x9b"
         "2J\"",
         "\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"}, // C1 CSI
        {"\xe7\x94\xbb", "\"\xe7\x94\xbb\"", "\xe7\x94\xbb", "\xe7\x94\xbb"},
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\"", "\xed\xa0\x80",
         "\\xed\\xa0\\x80"},                                          // surrogate
        {"\xc0\xaf", "\"\\udcc0\\udcaf\"", "\xc0\xaf", "\\xc0\\xaf"}, // overlong '/'
        {std::string("nul\0x", 5), "\"nul\\u0000x\"", std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(tool::JsonString(c.bytes), c.json);
        EXPECT_EQ(tool::TsvField(c.bytes), c.tsv);
        EXPECT_EQ(tool::TerminalText(c.bytes), c.terminal);
    }
}

// The characters that reorder or break a line are escaped on a terminal only; JSON and the table
// in a file keep every name's bytes as they are. Their neighbours in the same blocks are ordinary.
TEST(KvxExtractOutput, DirectionControlsAreEscapedOnATerminalOnly) {
    const struct {
        std::string bytes;
        bool escaped;
    } cases[] = {
        {"\xe2\x80\xae", true},  // U+202E right-to-left override
        {"\xe2\x80\xaa", true},  // U+202A left-to-right embedding
        {"\xe2\x80\xac", true},  // U+202C pop directional formatting
        {"\xe2\x80\x8e", true},  // U+200E left-to-right mark
        {"\xe2\x80\x8f", true},  // U+200F right-to-left mark
        {"\xe2\x81\xa6", true},  // U+2066 left-to-right isolate
        {"\xe2\x81\xa9", true},  // U+2069 pop directional isolate
        {"\xd8\x9c", true},      // U+061C Arabic letter mark
        {"\xe2\x80\xa8", true},  // U+2028 line separator
        {"\xe2\x80\x8d", false}, // U+200D zero width joiner (emoji sequences)
        {"\xe2\x80\x90", false}, // U+2010 hyphen
        {"\xe2\x80\xaf", false}, // U+202F narrow no-break space
        {"\xe2\x81\xaa", false}, // U+206A, after the isolates
        {"\xd8\x9b", false},     // U+061B Arabic semicolon
    };
    for (const auto& c : cases) {
        const std::string name = "PIC" + c.bytes + "GNP.KVX";
        SCOPED_TRACE(testing::PrintToString(name));
        std::string escaped = "PIC";
        for (const char byte : c.bytes) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(byte));
            escaped += hex;
        }
        escaped += "GNP.KVX";
        EXPECT_EQ(tool::TerminalText(name), c.escaped ? escaped : name);
        EXPECT_EQ(tool::JsonString(name), '"' + name + '"');
        EXPECT_EQ(tool::TsvField(name), name);
    }
}

// Standard output is the run's result: a line that cannot be written there fails the run with
// exit status 2 and a word on standard error, for every kind of output, in the program as in
// the run.
TEST(KvxExtractOutput, AFailedWriteToStandardOutputFailsTheRun) {
    DiscTree source;
    source.kvx("A.KVX");
    DiscTree target;
    const std::vector<std::vector<std::string>> runs = {
        {"--dry-run", source.root()},
        {"--dry-run", "--json", source.root()},
        {"--json", source.root(), target.path("json")},
        {source.root(), target.path("plain")},
        {"--help"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        Captured err;
        const int code = tool::RunKvxExtract(args, full, err.file());
        std::fclose(full);
        EXPECT_EQ(code, tool::kExitUsage);
        EXPECT_THAT(err.text(),
                    HasSubstr("write error on standard output: No space left on device"));
    }
    // What was to be written is written all the same.
    EXPECT_EQ(ReadFileBytes(target.path("json/A.BMP")), ReadKvxPayload(source.path("A.KVX")));

    // The real program, whose standard output is closed at its very end.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Child child({"--dry-run", source.root()}, {"LANGUAGE=en"}, full);
    ::close(full);
    std::string out, err;
    const int status = child.wait(out, err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), tool::kExitUsage);
    EXPECT_THAT(err, HasSubstr("write error on standard output"));
}

// A reader that went away (kvxextract --json ... | head -1) with SIGPIPE ignored, as a shell
// script or a service may have it: the writes fail with EPIPE instead of ending the program.
TEST(KvxExtractOutput, AReaderGoneAwayIsAFailureWhenSigpipeIsIgnored) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/B.KVX");
    DiscTree target;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before); // inherited as ignored by the child
    std::string out, err;
    int status = 0;
    ::close(ends[0]); // gone before the first line
    {
        Child child({"--json", source.root(), target.root()}, {"LANGUAGE=en"}, ends[1]);
        ::sigaction(SIGPIPE, &before, nullptr);
        ::close(ends[1]);
        status = child.wait(out, err);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), tool::kExitUsage);
    EXPECT_THAT(err, HasSubstr("write error on standard output: Broken pipe"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "CG/B.BMP"));
}

// The limit includes the three dots, and a character that would pass it is left out whole. With 10
// columns, the dots take 3, ".KVX" 4 and one wide character 2, which makes 9; a second wide one
// would make 11.
TEST(KvxExtractOutput, KeepEndCutsByColumnsAtCharacterBoundaries) {
    EXPECT_EQ(tool::KeepEnd("CG/EV/EV001.KVX", 40), "CG/EV/EV001.KVX");
    EXPECT_EQ(tool::KeepEnd("CG/EV/EV001.KVX", 12), "...EV001.KVX");
    // Wide characters take two columns and are never split.
    EXPECT_EQ(tool::KeepEnd("\xe7\x94\xbb\xe5\x83\x8f\xe7\x94\xbb\xe5\x83\x8f.KVX", 10),
              "...\xe5\x83\x8f.KVX");
    EXPECT_EQ(tool::DisplayWidth("\xe7\x94\xbb\xe5\x83\x8f"), 4u);
    EXPECT_EQ(tool::DisplayWidth("\xef\xbe\x8c\xef\xbd\xa7"), 2u); // half-width katakana
}

// A pseudo-terminal of a given width for the real program's standard error.
class Terminal {
public:
    // The slave can be opened only after grantpt() and unlockpt(). On failure slave_ stays -1 and
    // ok() is false, while a master already open is still closed by the destructor. O_NOCTTY keeps
    // this from becoming the test process's controlling terminal.
    explicit Terminal(unsigned short columns) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        struct winsize size = {};
        size.ws_col = columns;
        size.ws_row = 24;
        ::ioctl(slave_, TIOCSWINSZ, &size);
        // The modes are read first so that ONLCR alone is cleared. Left on, it would put a '\r'
        // before each newline, and the progress test searches for '\r'.
        struct termios modes;
        ::tcgetattr(slave_, &modes);
        modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR); // "\n" stays "\n"
        ::tcsetattr(slave_, TCSANOW, &modes);
    }
    ~Terminal() {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    // What has been written to the terminal so far.
    std::string drain() {
        // Reads the master side until nothing arrives for 50 ms; slave_ stays open, so no end of
        // file would stop the loop. Close or flush the writer's stream first, or its buffered text
        // is missed. Text is returned once.
        std::string text;
        char buffer[4096];
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 50) > 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// The picture's name holds a sequence that sets a window title and is too long for 60 columns; the
// link's name would clear the screen. Neither may reach the terminal raw, while the file on disk
// keeps its exact bytes.
TEST(KvxExtractOutput, OnATerminalNamesAreEscapedAndTheProgressLineFitsTheWidth) {
    DiscTree source;
    const std::string name = "ESC\x1b]0;TITLE\x07\xff-AND-A-RATHER-LONG-NAME-OF-A-PICTURE.KVX";
    source.kvx("CG/" + name);
    source.link("BROKEN\x1b[2J.KVX", "nowhere");
    DiscTree target;
    Terminal terminal(60);
    if (!terminal.ok())
        GTEST_SKIP() << "no pseudo-terminal here";
    // A duplicate, because fclose() closes its descriptor and the terminal must keep its own for
    // drain(). Nothing reads the master during the run, so the output has to fit the terminal's
    // buffer.
    std::FILE* err = ::fdopen(::dup(terminal.slave()), "w");
    testing_tool::Captured out;

    const int code = tool::RunKvxExtract({source.root(), target.root()}, out.file(), err);
    std::fclose(err);
    const std::string shown = terminal.drain();

    EXPECT_EQ(code, tool::kExitFailures);
    EXPECT_THAT(shown, HasSubstr("BROKEN\\x1b[2J.KVX': No such file or directory"));
    EXPECT_THAT(shown, Not(HasSubstr("\x1b]0;")));
    EXPECT_THAT(shown, Not(HasSubstr("\x1b[2J")));
    EXPECT_THAT(shown, Not(HasSubstr("\xff")));
    // The progress lines: "\r", the text, then the erase to the end of the line.
    int progressLines = 0;
    // Takes the text between a '\r' and the next erase. An erase straight after the '\r' just
    // clears the line and leaves no text to check.
    for (std::size_t at = shown.find('\r'); at != std::string::npos;
         at = shown.find('\r', at + 1)) {
        const std::size_t end = shown.find("\x1b[K", at);
        if (end == std::string::npos || end == at + 1)
            continue;
        const std::string line = shown.substr(at + 1, end - at - 1);
        if (line.find("%]") == std::string::npos)
            continue; // the search's line
        progressLines += 1;
        // Strictly less than the width: text that filled the last column could wrap, and '\r'
        // would then return to the wrong row.
        EXPECT_LT(tool::DisplayWidth(line), 60u) << line;
        EXPECT_THAT(line, ::testing::ContainsRegex("^\\[ *[0-9]+%\\] 1/1 file "));
        EXPECT_THAT(line, HasSubstr("left  ..."));
        EXPECT_THAT(line, ::testing::EndsWith("-OF-A-PICTURE.KVX"));
        EXPECT_THAT(line, Not(HasSubstr("\x1b]")));
    }
    // Without this, the checks in the loop would pass when no progress line was printed.
    EXPECT_GE(progressLines, 1) << shown;
    EXPECT_THAT(ListFiles(target.root()),
                ElementsAre("CG/" + name.substr(0, name.size() - 4) + ".BMP"));
}

TEST(KvxExtractOutput, OnATerminalTheDryRunTableIsEscapedAsTheOtherLinesAre) {
    DiscTree source;
    source.kvx("e\x1b[31mvil\xff.KVX");
    source.kvx("TAB\tBACK\\SLASH.KVX");
    source.kvx("PIC\xe2\x80\xaeGNP.KVX"); // shown as they are, reads as "PICXVK.PNG"
    Terminal terminal(80);
    if (!terminal.ok())
        GTEST_SKIP() << "no pseudo-terminal here";
    const auto run = [&](const std::vector<std::string>& args) {
        std::FILE* out = ::fdopen(::dup(terminal.slave()), "w");
        testing_tool::Captured err;
        EXPECT_EQ(tool::RunKvxExtract(args, out, err.file()), tool::kExitOk);
        std::fclose(out);
        return terminal.drain();
    };

    const std::string shown = run({"--dry-run", source.root()});

    EXPECT_THAT(shown, Not(HasSubstr("\x1b[31m")));
    EXPECT_THAT(shown, Not(HasSubstr("\xff")));
    EXPECT_THAT(shown, Not(HasSubstr("\xe2\x80\xae")));
    EXPECT_THAT(shown, HasSubstr("PIC\\xe2\\x80\\xaeGNP\t"));
    // JSON is read by programs: its names keep their bytes on a terminal too.
    EXPECT_THAT(run({"--dry-run", "--json", source.root()}), HasSubstr("PIC\xe2\x80\xaeGNP.KVX"));
    // The table's own escapes stay, so the columns and a backslash read as they do in a file.
    EXPECT_THAT(shown, HasSubstr("e\\x1b[31mvil\\xff\te\\x1b[31mvil\\xff.KVX\t\t1\n"));
    EXPECT_THAT(shown, HasSubstr("TAB\\tBACK\\\\SLASH\t"));
}

// Standard error must be empty, not merely free of progress lines. Both rounds share a terminal
// and a target: drain() empties the first, and the second round writes over the A.BMP already
// there.
TEST(KvxExtractOutput, NoProgressKeepsATerminalFreeOfIt) {
    DiscTree source;
    source.kvx("A.KVX");
    DiscTree target;
    Terminal terminal(80);
    if (!terminal.ok())
        GTEST_SKIP() << "no pseudo-terminal here";
    for (const char* option : {"--no-progress", "-q"}) {
        SCOPED_TRACE(option);
        std::FILE* err = ::fdopen(::dup(terminal.slave()), "w");
        testing_tool::Captured out;
        const int code =
            tool::RunKvxExtract({option, source.root(), target.root()}, out.file(), err);
        std::fclose(err);
        EXPECT_EQ(code, tool::kExitOk);
        EXPECT_THAT(terminal.drain(), IsEmpty());
    }
}

} // namespace
} // namespace kvx

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

// The times of a report, which differ from run to run, blanked out.
std::string WithoutTimes(std::string text) {
    static const std::regex seconds("[0-9]+\\.[0-9]+( s|\"|\\})");
    return std::regex_replace(text, seconds, "T$1");
}

// Encoding on many workers reports exactly what one worker reports, in the same order: every
// line of the human report and of --json, the reasons of the pictures that fail, the exit code;
// and writes the same files. Pictures of very different sizes make the workers finish out of
// order; the failures and rows left out by a rule sit among them.
TEST(KvxExtractOutput, PngOnManyWorkersReportsInOrderAsOneWorkerDoes) {
    DiscTree source;
    for (int i = 0; i < 24; ++i) {
        const int32_t side = i % 5 == 0 ? 400 : 3 + i;
        source.file("F" + std::to_string(i % 3) + "/P" + std::to_string(i) + ".KVX",
                    fixtures::MakeKvx({.width = side,
                                       .height = side,
                                       .bitCount = 24,
                                       .pattern = fixtures::Pattern::Plasma,
                                       .seed = static_cast<uint32_t>(i)}));
    }
    std::vector<uint8_t> cut = fixtures::MakeKvx({.width = 40, .height = 40});
    cut.resize(cut.size() - 100); // rows cut short
    source.file("F1/BAD.KVX", cut);
    std::vector<uint8_t> palette = fixtures::MakeKvx({.width = 4, .height = 4, .bitCount = 8});
    fixtures::PutLe32(palette, 12 + 46, 100000);
    source.file("F2/PALETTE.KVX", palette);

    std::map<std::string, ToolRun> runs;
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> files;
    for (const std::string jobs : {"1", "6"}) {
        for (const bool json : {false, true}) {
            DiscTree target;
            // Rows left out by a rule are passed over by the workers as by one.
            std::vector<std::string> args{"--format=png", "-v", "-j", jobs, "--exclude=F0/P1*",
                                          source.root(), target.root()};
            if (json)
                args.insert(args.begin(), "--json");
            const std::string key = std::string(json ? "json" : "text") + " -j " + jobs;
            ToolRun run = Extract(args);
            // The targets differ; the rest must not.
            for (std::string* text : {&run.out, &run.err})
                for (std::size_t at; (at = text->find(target.root())) != std::string::npos;)
                    text->replace(at, target.root().size(), "TARGET/");
            runs[key] = run;
            for (const std::string& name : ListFiles(target.root()))
                files[key][name] = ReadFileBytes(target.path(name));
        }
    }
    for (const char* kind : {"text", "json"}) {
        SCOPED_TRACE(kind);
        const ToolRun& one = runs[std::string(kind) + " -j 1"];
        const ToolRun& many = runs[std::string(kind) + " -j 6"];
        EXPECT_EQ(one.code, tool::kExitFailures);
        EXPECT_EQ(many.code, one.code);
        EXPECT_EQ(WithoutTimes(many.out), WithoutTimes(one.out));
        EXPECT_EQ(WithoutTimes(many.err), WithoutTimes(one.err));
        EXPECT_EQ(files[std::string(kind) + " -j 6"], files[std::string(kind) + " -j 1"]);
        EXPECT_EQ(files[std::string(kind) + " -j 1"].size(), 21u); // F0/P12, P15, P18 left out
    }
    EXPECT_THAT(runs["text -j 6"].err, HasSubstr("BAD.KVX' is not a valid bitmap: "));
    EXPECT_THAT(runs["text -j 6"].err, HasSubstr("PALETTE.KVX' is not a valid bitmap: "));
    EXPECT_THAT(runs["json -j 6"].out, HasSubstr("\"status\":\"failed\""));
}

TEST(KvxExtractOutput, AJobCountThatIsNoNumberIsAUsageError) {
    for (const char* value : {"0", "-2", "x", "4x", "", "2000"}) {
        SCOPED_TRACE(value);
        const ToolRun run = Extract({"--format=png", "-j", value, "SRC", "DST"});
        EXPECT_EQ(run.code, tool::kExitUsage);
        EXPECT_THAT(run.err, HasSubstr("invalid number of jobs"));
    }
}

} // namespace
} // namespace kvx
