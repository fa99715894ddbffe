// Metafiles through the picture's table of formats: both extensions reach the
// metafile reader, and the content, not the extension, decides the variant.

#include "engine/exceptions.h"
#include "pictures/metafile.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing sample shows up in the
// caller's isEmpty check and not as an error here.
QByteArray corpusFile(const char* name)
{
    QFile file(QStringLiteral(KELMARO_TEST_DATA) + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile is closed when the function returns, so the bytes are on disk before the caller hands
// the path to LoadFromFile.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

TEST(MetafileFormats, ContentDecidesBetweenTheVariants)
{
    RegisterPictureFormats();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray emf = corpusFile("/emf/generated/gnuplot-lines-text.emf");
    const QByteArray wmf = corpusFile("/wmf/generated/lo-shapes-text-bitmap.wmf");
    ASSERT_FALSE(emf.isEmpty());
    ASSERT_FALSE(wmf.isEmpty());

    struct Case {
        const char* name;
        // A reference, not a copy: both arrays are locals of the test and outlive the loop over
        // the cases.
        const QByteArray& bytes;
        bool enhanced;
    };
    // Each sample is stored once under its own extension and once under the other one, in mixed
    // case, so a reader that trusted the name would get two of the four wrong.
    for (const Case& c : {Case{"plot.wmf", emf, true}, Case{"plot.EMF", emf, true},
                          Case{"shapes.emf", wmf, false}, Case{"shapes.Wmf", wmf, false}}) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        picture.LoadFromFile(writeFile(dir, QString::fromLatin1(c.name), c.bytes));
        // The pointer form of the cast gives null both for no graphic and for one of another
        // class, so one assertion covers both.
        const auto* metafile = dynamic_cast<const TMetafile*>(picture.Graphic());
        ASSERT_NE(metafile, nullptr);
        EXPECT_EQ(metafile->Enhanced(), c.enhanced);
    }
}

TEST(MetafileFormats, NonPlaceableWindowsMetafileIsRefusedAndThePictureKept)
{
    RegisterPictureFormats();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TPicture picture;
    picture.LoadFromFile(writeFile(dir, "good.wmf", corpusFile("/wmf/generated/lo-shapes-text-bitmap.wmf")));
    const TGraphic* before = picture.Graphic();
    ASSERT_NE(before, nullptr);
    const QString plain =
        writeFile(dir, "plain.wmf", corpusFile("/wmf/generated/nonplaceable-lo-shapes-text-bitmap.wmf"));
    try {
        picture.LoadFromFile(plain);
        FAIL() << "loaded a metafile without placeable header";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Metadatei ist ungültig");
    }
    // Compares addresses: the picture must still hold the very same object, not an equal one that
    // was loaded again.
    EXPECT_EQ(picture.Graphic(), before);
}
