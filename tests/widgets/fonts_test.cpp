/*
 * Checks how DesignFont turns a face name, pixel height and style bits into a QFont. Each row is
 * compared both with what the font asks for and with the family Qt really finds, so the Liberation
 * fonts must be installed where this runs.
 */
#include "widgets/fonts.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

TEST(DesignFont, MapsTheDesignFacesToInstalledOnes)
{
    struct Case {
        const char* name;
        int height;
        unsigned styles;
        const char* family;
        bool bold;
        bool italic;
    };
    const Case cases[] = {
        {"MS Sans Serif", 11, fsRegular, "Liberation Sans", false, false},
        {"MS Sans Serif", 11, fsBold, "Liberation Sans", true, false},
        {"ms sans serif", 11, fsRegular, "Liberation Sans", false, false},
        {"Times New Roman", 19, fsBold | fsItalic, "Liberation Serif", true, true},
        // The system font is bold whatever weight is asked for.
        {"System", 13, fsRegular, "Liberation Sans", true, false},
        {"Keine Schrift", 12, fsItalic, "Liberation Sans", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = DesignFont(QString::fromUtf8(c.name), c.height, c.styles);
        EXPECT_EQ(font.pixelSize(), c.height);
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
        // QFontInfo reports the matched font, whereas QFont::family would only repeat the request.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.family));
    }
    // Height 0 is raised to 1, since QFont does not accept a pixel size of zero.
    EXPECT_EQ(DesignFont(u"System", 0).pixelSize(), 1);
}

} // namespace
