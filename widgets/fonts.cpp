/*
 * Turns a face name, character height and style bits into a QFont. SubstituteFor matches the name
 * without regard to case and returns an ordered family list, which DesignFont hands to Qt together
 * with size and style.
 */
#include "widgets/fonts.h"

#include <QStringList>

namespace {

struct Substitute {
    QStringList families;
    bool alwaysBold = false;
};

Substitute SubstituteFor(QStringView faceName)
{
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                           QStringLiteral("DejaVu Sans")};
    if (faceName.compare(u"MS Sans Serif", Qt::CaseInsensitive) == 0)
        return {sans};
    if (faceName.compare(u"System", Qt::CaseInsensitive) == 0)
        return {sans, true};
    if (faceName.compare(u"Times New Roman", Qt::CaseInsensitive) == 0)
        return {{QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman"),
                 QStringLiteral("DejaVu Serif")}};
    // An unlisted name goes in front of the three sans serif families, so the list holds four
    // entries.
    return {QStringList{faceName.toString()} + sans};
}

} // namespace

QFont DesignFont(QStringView faceName, int characterHeight, unsigned styles)
{
    const Substitute substitute = SubstituteFor(faceName);
    QFont font;
    font.setFamilies(substitute.families);
    // QFont ignores pixel sizes of zero or less, so these become 1.
    font.setPixelSize(characterHeight > 0 ? characterHeight : 1);
    font.setBold(substitute.alwaysBold || (styles & fsBold) != 0);
    font.setItalic((styles & fsItalic) != 0);
    return font;
}
