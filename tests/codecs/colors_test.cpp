/*
 * Checks how a 32-bit colour value turns into red, green and blue. Values of 0 or more show their
 * low three bytes, red lowest; negative ones use the low byte as an index into the system colours,
 * and an index without a colour gives black. One table drives both ColorToRgb and ColorToRgb24,
 * and further tests pin single scheme entries and named constants.
 */
#include "codecs/colors.h"

#include <gtest/gtest.h>

namespace {

struct ColorCase {
    const char* what;
    std::int32_t value;
    RgbColor shown;
};

TEST(ColorToRgb, FollowsTheColourEncoding)
{
    // 75000 is 0x0124F8, so red is 0xF8, green 0x24 and blue 0x01. -75000 is 0xFFFEDB08, whose low
    // byte 8 picks the window text.
    const ColorCase cases[] = {
        {"plain colour, red in the low byte", 0x00332211, {0x11, 0x22, 0x33}},
        {"one escape step of the default fields", 75000, {0xF8, 0x24, 0x01}},
        {"three escape steps", 3 * 75000, {0xE8, 0x6E, 0x03}},
        {"high byte 1: the non-escaping default points show their low 24 bits", 0x0123D308, {8, 211, 35}},
        {"high byte 2 shows its low 24 bits", 0x02010203, {3, 2, 1}},
        {"high byte 0x7F shows its low 24 bits", 0x7F0000FF, {0xFF, 0, 0}},
        {"negative: system colour by low byte (button face)", clBtnFace, {0xC0, 0xC0, 0xC0}},
        {"only the low byte of a negative value counts",
         static_cast<std::int32_t>(0xFFFFFF18),
         {0xFF, 0xFF, 0xE1}},
        {"negative Rot/Gruen-like value -75000 is system colour 0x08 (window text)", -75000, {0, 0, 0}},
        {"index 25 has no colour: black", SystemColorValue(25), {0, 0, 0}},
        {"index above 30 has no colour: black", SystemColorValue(0xFF), {0, 0, 0}},
        {"index 1 desktop teal", SystemColorValue(1), {0, 0x80, 0x80}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ColorToRgb(c.value), c.shown);
        // ColorToRgb24 turns the byte order round: 0x00332211 becomes 0x112233.
        EXPECT_EQ(ColorToRgb24(c.value),
                  (std::uint32_t{c.shown.red} << 16) | (std::uint32_t{c.shown.green} << 8) | c.shown.blue);
    }
}

TEST(SystemColor, ClassicSchemeValuesTheWindowUses)
{
    EXPECT_EQ(SystemColor(10), 0xC0C0C0u); // active border: tool bar and drawing frame
    EXPECT_EQ(SystemColor(15), 0xC0C0C0u); // button face: the window
    EXPECT_EQ(SystemColor(8), 0x000000u);  // window text
    // Entries keep red lowest, so the blue part 0xE1 stands in front.
    EXPECT_EQ(SystemColor(24), 0xE1FFFFu); // tool-tip background: settings panel, RGB(255,255,225)
    EXPECT_EQ(SystemColor(5), 0xFFFFFFu);  // window: edit fields
    EXPECT_EQ(SystemColor(16), 0x808080u); // button shadow
    EXPECT_EQ(SystemColor(20), 0xFFFFFFu); // button highlight
    // One step outside either end of the table gives 0.
    EXPECT_EQ(SystemColor(-1), 0u);
    EXPECT_EQ(SystemColor(kSystemColorCount), 0u);
}

TEST(SystemColor, NamedValuesAreNegativeWithTheirIndex)
{
    EXPECT_LT(clActiveBorder, 0);
    EXPECT_EQ(ColorToRgb(clActiveBorder), (RgbColor{0xC0, 0xC0, 0xC0}));
    EXPECT_EQ(ColorToRgb(clInfoBk), (RgbColor{0xFF, 0xFF, 0xE1}));
    EXPECT_EQ(ColorToRgb(clWindowText), (RgbColor{0, 0, 0}));
    EXPECT_EQ(ColorToRgb(clBtnFace), (RgbColor{0xC0, 0xC0, 0xC0}));
    EXPECT_EQ(ColorToRgb(clYellow), (RgbColor{0xFF, 0xFF, 0}));
    // With red and blue swapped, this would come out as dark blue.
    EXPECT_EQ(ColorToRgb(clMaroon), (RgbColor{0x80, 0, 0}));
}

} // namespace
