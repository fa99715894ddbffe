#include "codecs/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, TellsValidSequencesFromTheRest)
{
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"-2,02", true},
        {"Imagin\xC3\xA4r", true},   // ä
        {"\xE2\x82\xAC", true},      // €
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"b\xE4r", false},           // Latin-1 ä
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // a continuation byte alone
        {"\xE2\x82", false},         // cut short
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(IsValidUtf8(text), valid);
    }
    EXPECT_EQ(Utf8SequenceLength("a\xC3\xA4", 1), 2u);
    EXPECT_EQ(Utf8SequenceLength("a\xC3\xA4", 2), 0u);
}

} // namespace
