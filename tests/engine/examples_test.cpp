/*
 * Checks the table of named example regions against a literal copy and shows that its texts
 * survive the conversions they are meant for. Name lookup, separator replacement and the parsing
 * of decimal texts are tested on the same entries. The numeric tests turn a text into a count of
 * ten-thousandths and then into a six-byte real, so a table entry that does not parse to its
 * intended number shows up here.
 */
#include "engine/examples.h"

#include "engine/extended.h"
#include "engine/parse.h"
#include "engine/real48.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace {

using Row = std::array<std::string_view, 7>;

// Column 0 is the name and columns 1 to 6 are texts[0] to texts[5]: four decimals with a comma,
// then two integers. Rows are compared by index, so their order matters as much as their content.
const std::array<Row, 14> kTable{{
    {"Apfelmänchen Standart", "-2,02", "1,02", "-1,5", "1,5", "75000", "255"},
    {"Apfelmänchen Kopf", "-2,02", "-1,35", "-0,3", "0,3", "75000", "255"},
    {"Apfelmänchen Kopf-Mitte", "-1,50", "-1,40", "-0,04", "0,04", "75000", "255"},
    {"Apfelmänchen Kopf-Seitenarm", "-1,4295", "-1,3995", "-0,0195", "0,0195", "75000", "255"},
    {"Randausschnitt 1", "-0,620", "-0,567", "0,60", "0,64", "75000", "255"},
    {"Randausschnitt 1 (vergrößert)", "-0,602", "-0,584", "0,613", "0,627", "75000", "255"},
    {"Randausschnitt 2", "0,3083", "0,3277", "-0,042", "-0,02942", "75000", "255"},
    {"Randausschnitt 3", "-1,259", "-1,242", "-0,05", "-0,07", "75000", "255"},
    {"Randausschnitt 4", "-1,2514", "-1,2506", "0,0250", "0,0256", "75000", "255"},
    {"Spiralnebel 1", "-0,7692", "-0,7632", "0,0979", "0,1036", "75000", "255"},
    {"Spiralnebel 2", "-0,7672", "-0,7652", "0,0999", "0,1016", "75000", "255"},
    {"Spiralnebel 3", "-0,75373", "-0,75293", "-0,04719", "-0,0467", "75000", "255"},
    {"Spiralnebel 4", "-0,7672", "-0,7654", "0,1002", "0,1015", "75000", "255"},
    {"Spiralnebel 5", "-0,748", "-0,745", "0,114", "0,1163", "75000", "255"},
}};

TEST(Examples, TableHoldsTheFourteenRegionsInOrder)
{
    const auto examples = Examples();
    // The fatal form stops the test on a size mismatch, before the loop could index past the end
    // of examples.
    ASSERT_EQ(examples.size(), kTable.size());
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        SCOPED_TRACE(kTable[i][0]);
        EXPECT_EQ(examples[i].name, kTable[i][0]);
        for (std::size_t field = 0; field < 6; ++field)
            EXPECT_EQ(examples[i].texts[field], kTable[i][field + 1]) << "field " << field + 1;
    }
}

TEST(Examples, FindExampleMatchesWholeNamesExactly)
{
    for (const Row& row : kTable) {
        SCOPED_TRACE(row[0]);
        const Example* found = FindExample(row[0]);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, row[0]);
        EXPECT_EQ(found->texts[0], row[1]);
    }
    // Near misses: other case, a bare prefix, a blank after or before, a doubled n, an unused
    // number and the empty name. None may fall back to a similar entry.
    for (std::string_view miss : {"spiralnebel 1", "Spiralnebel", "Spiralnebel 1 ", " Spiralnebel 1",
                                  "Apfelmännchen Standart", "Spiralnebel 6", ""}) {
        SCOPED_TRACE(miss);
        EXPECT_EQ(FindExample(miss), nullptr);
    }
}

TEST(Examples, WithSeparatorReplacesTheComma)
{
    EXPECT_EQ(WithSeparator("-2,02", '.'), "-2.02");
    EXPECT_EQ(WithSeparator("-2,02", ','), "-2,02");
    EXPECT_EQ(WithSeparator("75000", '.'), "75000");
}

TEST(Examples, EveryTextConvertsAndScalingEqualsDivision)
{
    // The bounds are scaled by multiplying with the extended value nearest to
    // 0.0001; for the example texts that gives the same six-byte real as
    // dividing the count by 10000.
    const Extended tenThousand = extended::FromInt64(10000);
    for (const Example& example : Examples()) {
        SCOPED_TRACE(example.name);
        for (std::size_t field = 0; field < 4; ++field) {
            // With four decimals kept, "-2,02" becomes the count -20200, and both ways of scaling
            // must turn that into the same stored real.
            const std::int64_t count = ParseFixed4(example.texts[field], ',');
            Real48 multiplied, divided;
            StoreReal48(extended::FromInt64(count) * extended::TenThousandth(), multiplied);
            StoreReal48(extended::FromInt64(count) / tenThousand, divided);
            EXPECT_EQ(multiplied, divided) << example.texts[field];
        }
        EXPECT_EQ(ParseInt32(example.texts[4]), 75000);
        EXPECT_EQ(ParseInt32(example.texts[5]), 255);
    }
}

TEST(Examples, FiveDecimalTextsRoundToFourPlaces)
{
    // The fifth decimal decides by rounding, not truncation: -0,04719 is -471.9 ten-thousandths
    // and gives -472, while -0,75373 is -7537.3 and gives -7537.
    EXPECT_EQ(ParseFixed4(FindExample("Spiralnebel 3")->texts[2], ','), -472);
    EXPECT_EQ(ParseFixed4(FindExample("Spiralnebel 3")->texts[0], ','), -7537);
    EXPECT_EQ(ParseFixed4(FindExample("Randausschnitt 2")->texts[3], ','), -294);
}

} // namespace
