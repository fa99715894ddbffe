/*
 * Checks that the type of an image file comes from its last extension alone, without regard to
 * case, and that a path ending in something else, or in a bare name or a slash, gives no type.
 */
#include "codecs/imagefiletype.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageFileTypeOf, ReadsTheExtensionInAnyCase)
{
    const struct {
        const char* path;
        std::optional<ImageFileType> type;
    } cases[] = {
        {"bild.bmp", ImageFileType::Bmp},
        {"BILD.BMP", ImageFileType::Bmp},
        {"ordner/bild.PnG", ImageFileType::Png},
        {"a.b.png", ImageFileType::Png},
        {"bild.gif", std::nullopt},
        {"bild.bmp.gz", std::nullopt},
        {"png", std::nullopt},
        {"bildpng", std::nullopt},
        {"ordner.png/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ImageFileTypeOf(c.path), c.type);
    }
}

} // namespace
