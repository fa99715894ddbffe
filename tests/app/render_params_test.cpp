/*
 * Checks the two stored forms of the drawing parameters, a key = value text file and PNG text
 * chunks, and the command-line parser that draws on the file form. One deliberately awkward
 * parameter set goes out through both writers and back through both readers, and a shared helper
 * compares the results. The remaining cases feed in handwritten files, broken files with the exact
 * message expected, and argument lists. Those that need a real path work in a temporary folder.
 */
#include "app/render_options.h"
#include "app/render_params.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Width and height sit at the two ends of the accepted range, 100000 and 0, and the separator is
// the file's own comment sign, so a writer that left it unquoted could lose it on reading.
DrawingParameters Odd()
{
    DrawingParameters p;
    // Blanks, a comment sign, quotes, a backslash, a tab, an empty text, a
    // Latin-1 byte and UTF-8: each must come back as it was.
    p.texts = {"  -2,02", "1 # 02", "\"-1,5\"", "back\\slash\t", "", "b\xE4r \xC3\xA4"};
    p.mode = ColorMode::RotGruen;
    p.width = 100000;
    p.height = 0;
    p.separator = '#';
    return p;
}

// A missing text ends only this helper, before the optional is dereferenced; the calling test goes
// on. Mode, size and separator need no such check, because an empty optional never equals a plain
// value.
void ExpectSame(const ParameterValues& values, const DrawingParameters& p)
{
    for (std::size_t f = 0; f < 6; ++f) {
        ASSERT_TRUE(values.texts[f]) << f;
        EXPECT_EQ(*values.texts[f], p.texts[f]) << f;
    }
    EXPECT_EQ(values.mode, p.mode);
    EXPECT_EQ(values.size, (std::pair{p.width, p.height}));
    EXPECT_EQ(values.separator, p.separator);
}

TEST(RenderParams, AFileAndTheTextChunksGiveBackWhatWasWritten)
{
    const DrawingParameters p = Odd();
    const std::string file = FormatParameterFile(p);
    EXPECT_NE(file.find("version = " KELMARO_VERSION "\n"), std::string::npos);
    // After C++ unescaping, the file must hold two backslashes for the one in the text, and a
    // backslash followed by the letter t for the tab.
    EXPECT_NE(file.find("imag-to = \"back\\\\slash\\t\"\n"), std::string::npos);
    // The lone byte E4 is not valid UTF-8 and is written as a four-character escape, while the
    // valid pair C3 A4 goes out unchanged.
    EXPECT_NE(file.find("color-depth = \"b\\xE4r \xC3\xA4\"\n"), std::string::npos);
    ExpectSame(ParseParameterFile(file), p);

    const std::vector<PngText> texts = ParameterTexts(p);
    // Ten chunks: the version, the six field texts, and mode, size and separator.
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0].keyword, "kelmaro:version");
    // Chunks carry the text as it is, with its leading blanks and without the quotes or escapes of
    // the file form.
    EXPECT_EQ(texts[1], (PngText{"kelmaro:real-from", "  -2,02"}));
    std::string missing;
    const std::optional<ParameterValues> values = ParametersFromTexts(texts, missing);
    ASSERT_TRUE(values);
    ExpectSame(*values, p);
}

TEST(RenderParams, TextChunksWithoutAllParametersAreNone)
{
    std::vector<PngText> texts = ParameterTexts(Odd());
    std::string missing;
    for (const char* key : {"kelmaro:depth", "kelmaro:size", "kelmaro:separator"}) {
        SCOPED_TRACE(key);
        std::vector<PngText> fewer;
        for (const PngText& text : texts)
            if (text.keyword != key)
                fewer.push_back(text);
        EXPECT_FALSE(ParametersFromTexts(fewer, missing));
        // The reported key comes without its prefix, so the prefix is put back before comparing.
        EXPECT_EQ("kelmaro:" + missing, key);
    }
    // Foreign texts and keys of a later version are passed over.
    texts.push_back({"Software", "other"});
    texts.push_back({"kelmaro:future", "x"});
    EXPECT_TRUE(ParametersFromTexts(texts, missing));
    EXPECT_FALSE(ParametersFromTexts({{"Title", "x"}}, missing));
    EXPECT_EQ(missing, "real-from");
}

TEST(RenderParams, ReadsFilesWrittenByHand)
{
    // A # opens a comment at the start of a line or after a blank, so "a#b" stays whole while "=
    // #not a value" gives an empty text. The lines mix both line endings, and the last has none.
    const ParameterValues values = ParseParameterFile("# a comment\r\n"
                                                      "\n"
                                                      "   real-from=-0,7692\r\n"
                                                      "real-to = -0,7632   # the right edge\n"
                                                      "imag-from = #not a value\n"
                                                      "imag-to = a#b\n"
                                                      "depth = \"75000\" # quoted\n"
                                                      "mode = rotgruen\n"
                                                      "size = 37x23");
    EXPECT_EQ(values.texts[0], "-0,7692");
    EXPECT_EQ(values.texts[1], "-0,7632");
    EXPECT_EQ(values.texts[2], "");
    EXPECT_EQ(values.texts[3], "a#b");
    EXPECT_EQ(values.texts[4], "75000");
    // A key that does not occur leaves its optional empty, unlike imag-from above, which is
    // present with an empty text.
    EXPECT_FALSE(values.texts[5]);
    EXPECT_EQ(values.mode, ColorMode::RotGruen);
    EXPECT_EQ(values.size, (std::pair{37, 23}));
    EXPECT_FALSE(values.separator);
}

TEST(RenderParams, NamesTheLineOfABadOne)
{
    // Expected texts are the line, counted from 1 with blank lines included, then the message. The
    // size case lies one above the limit of 100000.
    const std::pair<std::string, std::string> cases[] = {
        {"size = 37x23\nfarbe = rot\n", "2: unknown key 'farbe'"},
        {"\n\nreal-from\n", "3: expected 'key = value'"},
        {"real-from = \"-2,02\n", "1: a quoted value without its closing quote"},
        {"real-from = \"-2,02\" x\n", "1: text after the closing quote"},
        {"real-from = \"\\q\"\n", "1: unknown escape '\\q' in a quoted value"},
        {"real-from = \"\\x00\"\n", "1: a value cannot hold the byte 0"},
        {"mode = blau\n", "1: mode must be bunt or rotgruen"},
        {"size = 100001x1\n", "1: size must be WxH, each 0 to 100000"},
        {"separator = ,,\n", "1: separator must be a single character"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseParameterFile(text);
            ADD_FAILURE() << "no error";
        } catch (const ParameterFileError& e) {
            EXPECT_EQ(std::to_string(e.Line()) + ": " + e.Message(), expected);
        }
    }
}

ParsedOptions Parse(const std::vector<std::string>& args)
{
    return ParseRenderArguments(args);
}

TEST(RenderOptions, TheCommandLineWinsOverTheFile)
{
    TempFolder folder;
    const std::string path = folder.Path("bild.params");
    TempFolder::WriteText(path, "real-from = -0.7692\nsize = 37x23\nseparator = .\nmode = rotgruen\n");
    // The file's texts; the others from the first example, with the file's separator.
    ParsedOptions parsed = Parse({"--params", path});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // This reference points into parsed, so it must not be used once parsed is assigned again
    // below.
    const DrawingParameters& d = parsed.options->drawing;
    EXPECT_EQ(d.texts, (FieldTexts{"-0.7692", "1.02", "-1.5", "1.5", "75000", "255"}));
    EXPECT_EQ(d.mode, ColorMode::RotGruen);
    EXPECT_EQ(std::pair(d.width, d.height), std::pair(37, 23));

    // Mixes the --name=value and --name value spellings. The example replaces the texts, so
    // real-to changes from 1.02 to -0.7632, while size and mode override the file's 37x23 and
    // rotgruen.
    parsed = Parse({"--params=" + path, "--size=10x20", "--mode", "bunt", "--example", "Spiralnebel 1"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const DrawingParameters& e = parsed.options->drawing;
    EXPECT_EQ(e.texts, (FieldTexts{"-0.7692", "-0.7632", "0.0979", "0.1036", "75000", "255"}));
    EXPECT_EQ(e.mode, ColorMode::Bunt);
    EXPECT_EQ(std::pair(e.width, e.height), std::pair(10, 20));
}

TEST(RenderOptions, BadCommandLinesAreUsageErrorsAndFilesFailures)
{
    TempFolder folder;
    // Status 2 marks a malformed command line, status 1 a well-formed one whose input file does
    // not exist; nothing is ever written to this folder.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"-x"}, 2},
        {{"--", "bild.png"}, 2},
        {{"--quiet=1"}, 2},
        {{"--fields=1"}, 2},
        {{"--size"}, 2},
        {{"--out", "bild.gif"}, 2},
        {{"--values", "-", "--out", "-"}, 2},
        {{"--params", folder.Path("fehlt")}, 1},
        {{"--from", folder.Path("fehlt.png")}, 1},
    };
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ParsedOptions parsed = Parse(args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.status, status) << parsed.error;
    }
    // The first element spells out its type because a bare nested brace list gives the loop
    // nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--"},
                                                 {"--out", "-"},
                                                 {"--out", "bild", "--format", "bmp"},
                                                 {"-h"},
                                                 {"--version"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_TRUE(Parse(args).options);
    }
    // With "-" there is no extension to go by, and the type is PNG; below, an explicit format wins
    // over the .png extension.
    EXPECT_EQ(Parse({"--out", "-"}).options->outType, ImageFileType::Png);
    EXPECT_EQ(Parse({"--out=bild.png", "--format=bmp"}).options->outType, ImageFileType::Bmp);
}

} // namespace
