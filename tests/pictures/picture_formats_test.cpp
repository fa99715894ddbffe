/*
 * Checks the table that RegisterPictureFormats fills and FileFormats returns: the description and
 * class behind several extensions, that the created graphics start out empty, and that repeated
 * registration keeps the rows single and in order.
 */
#include "pictures/picture_formats.h"

#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "pictures/picture.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureFormats, IconJpegAndGifRows)
{
    RegisterPictureFormats();
    struct Row {
        const char* extension;
        const char* description;
        // Refers to the result of typeid, which lives as long as the program.
        const std::type_info& type;
    };
    const Row rows[] = {
        {"ico", "Symbole", typeid(TIcon)},
        {"jpeg", "JPEG Image File", typeid(TJPEGImage)},
        {"jpg", "JPEG Image File", typeid(TJPEGImage)},
        {"gif", "GIF Image", typeid(TGIFImage)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        const FileFormat* found = nullptr;
        for (const FileFormat& format : FileFormats())
            if (format.extension == row.extension)
                found = &format;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->description, row.description);
        const std::unique_ptr<TGraphic> graphic = found->create();
        // Dereferencing gives the class of the object actually created, not the TGraphic of the
        // pointer.
        EXPECT_EQ(typeid(*graphic), row.type);
        EXPECT_TRUE(graphic->Empty());
    }
}

TEST(PictureFormats, RowsInTheirOrderOnce)
{
    RegisterPictureFormats();
    RegisterPictureFormats(); // a second call adds nothing
    const QStringList order = {"wmf", "emf", "ico", "bmp", "jpeg", "jpg", "gif"};
    QStringList registered;
    for (const FileFormat& format : FileFormats())
        registered << format.extension;
    // Holds the known extensions that are registered, in the required order. A doubled, unknown or
    // misplaced row makes the lists differ, while a missing row does not, hence the separate check
    // for gif.
    QStringList expected;
    for (const QString& extension : order)
        if (registered.contains(extension))
            expected << extension;
    EXPECT_EQ(registered, expected);
    EXPECT_TRUE(registered.contains("gif"));
}

} // namespace
