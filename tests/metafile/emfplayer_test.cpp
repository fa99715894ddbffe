// The enhanced-metafile player, checked by the pixels it draws. Pictures are
// 96 x 48 device pixels drawn one to one (see EmfBuilder).

#include "engine/exceptions.h"
#include "metafile/emfplayer.h"
#include "metafile/recordtable.h"
#include "support/metafile_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Record type numbers of the enhanced metafile format. The enum is unscoped with a 32-bit base, so
// its names go straight into the builder as record types.
enum : std::uint32_t {
    Polygon = 3,
    Polyline = 4,
    SetWindowExt = 9,
    SetWindowOrg = 10,
    SetViewportExt = 11,
    SetViewportOrg = 12,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    MoveTo = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    SaveDC = 33,
    RestoreDC = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrush = 39,
    DeleteObject = 40,
    Ellipse = 42,
    Rectangle = 43,
    Pie = 47,
    LineTo = 54,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokePath = 64,
    SelectClipPath = 67,
    AbortPath = 68,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchDIBits = 81,
    CreateFont = 82,
    ExtTextOutW = 84,
    Polyline16 = 87,
    PolyPolygon16 = 91,
};

// The high bit marks a stock object, which needs no create record; the low part, 8, is the null
// pen.
constexpr std::uint32_t kNullPen = 0x80000008;
constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// Lets signed coordinates stand in the builder's unsigned field lists: -48 becomes 0xFFFFFFD0, the
// same 32 bits.
constexpr std::uint32_t u(std::int32_t v)
{
    return static_cast<std::uint32_t>(v);
}

// A red, green or blue solid brush selected as object 1, and the null pen.
EmfBuilder& solidBrush(EmfBuilder& b, std::uint32_t color)
{
    // The create record holds the object index, style 0 for solid, the colour and an unused hatch.
    // With the null pen a shape gets no outline, so its painted area is the fill alone. Index 1 is
    // taken from here on; tests that need more objects use 2 and 3.
    return b.rec(CreateBrush, {1, 0, color, 0}).rec(SelectObject, {1}).rec(SelectObject, {kNullPen});
}

EmfBuilder& rect(EmfBuilder& b, int l, int t, int r, int bottom)
{
    return b.rec(Rectangle, {u(l), u(t), u(r), u(bottom)});
}

// Expects `box` filled with `color`: inside at its corners and centre, and
// not just outside each edge.
void expectBox(const QImage& image, QRect box, QColor color)
{
    // Allows a pixel of doubt at each edge. For QRect(10, 10, 40, 20), whose last column is 49, it
    // samples columns 11 and 48 inside and 8 and 51 outside.
    const QPoint c = box.center();
    for (QPoint p : {c, box.topLeft() + QPoint(1, 1), box.bottomRight() - QPoint(1, 1),
                     QPoint(box.left() + 1, box.bottom() - 1), QPoint(box.right() - 1, box.top() + 1)})
        EXPECT_EQ(pixel(image, p.x(), p.y()), color) << "inside at " << p.x() << "," << p.y();
    for (QPoint p : {QPoint(box.left() - 2, c.y()), QPoint(box.right() + 2, c.y()),
                     QPoint(c.x(), box.top() - 2), QPoint(c.x(), box.bottom() + 2)}) {
        // A box that touches the picture's border has no outside there: for QRect(0, 0, 30, 48)
        // only the point to the right, at column 31, is tested.
        if (image.rect().contains(p)) {
            EXPECT_NE(pixel(image, p.x(), p.y()), color) << "outside at " << p.x() << "," << p.y();
        }
    }
}

// Pixels of `image` equal to `color`, and their bounding box.
int countColor(const QImage& image, QColor color, QRect* where = nullptr)
{
    // Counts exact matches only, so blended edge pixels of text do not count.
    int count = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) {
                ++count;
                // Uniting with a null rectangle gives the other one, so the first match starts the
                // box. Without a match the caller receives a null rectangle.
                box |= QRect(x, y, 1, 1);
            }
    if (where)
        *where = box;
    return count;
}

// Writes two bytes for each UTF-16 unit and no terminator; the reader needs a separate count or a
// padded field.
Bytes utf16(const QString& text)
{
    Bytes b;
    for (QChar c : text)
        put16(b, c.unicode());
    return b;
}

// EMR_EXTTEXTOUTW of `text` at (x, y) with no advances and no rectangle.
Bytes textRecord(int x, int y, const QString& text, std::uint32_t options = 0)
{
    Bytes b;
    // Bounds, graphics mode 1 and two scale factors of 1, which is 28 bytes. The 8 bytes of type
    // and size in front of the payload are not written here, but offsets inside the record count
    // them.
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, floatBits(1), floatBits(1)})
        put32(b, v);
    put32(b, u(x));
    put32(b, u(y));
    put32(b, static_cast<std::uint32_t>(text.size()));
    // 8 bytes of record head, 28 above, 8 for the point, 12 for count, offset and options, 16 for
    // the rectangle and 4 for the advances offset make 76. A field added or dropped here would
    // move the string away from this offset.
    put32(b, 76); // string offset from the record start
    put32(b, options);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    put32(b, 0); // no advances
    const Bytes s = utf16(text);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes fontRecord(std::uint32_t index, int height, const QString& face)
{
    Bytes b;
    put32(b, index);
    // A negative height asks for a character height, a positive one for the height of the whole
    // cell.
    put32(b, u(height));
    // Width, escapement and orientation. A test that turns its text overwrites the second of them
    // afterwards.
    for (int i = 0; i < 3; ++i)
        put32(b, 0);
    put32(b, 400);
    // These two words stand for eight one-byte fields of the LOGFONT, from italic to pitch and
    // family.
    put32(b, 0);
    put32(b, 0);
    Bytes name = utf16(face);
    // The face name is a fixed field of 32 UTF-16 units; the zeros that fill it also end the name,
    // so a face may have at most 31 units.
    name.resize(64, 0);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// The 3 x 2 test bitmap: top row red, green, blue; bottom row white, black, purple.
const std::vector<std::vector<QRgb>> kPixels = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                                {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 0, 255)}};

// EMR_STRETCHDIBITS of the test bitmap's source rectangle (rows counted from
// the bottom) into the logical rectangle (x, y, w, h).
Bytes stretchDIBits(std::initializer_list<std::int32_t> source, std::initializer_list<std::int32_t> target)
{
    // The record stores the target in two pieces, its position before the source rectangle and its
    // size after the raster operation. Both lists are x, y, width, height and need exactly four
    // values: the target is indexed without a check, and a longer source would shift all later
    // fields.
    const Bytes dib = dib24(3, kPixels);
    const std::vector<std::int32_t> s(source), t(target);
    Bytes b;
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    put32(b, u(t[0]));
    put32(b, u(t[1]));
    for (std::int32_t v : s)
        put32(b, u(v));
    // The fixed part is 8 + 72 = 80 bytes, so the bitmap header starts at 80 and the pixels 40
    // bytes later, at 120.
    put32(b, 80); // bitmap header offset and size
    put32(b, 40);
    put32(b, 120); // bits offset and size
    put32(b, static_cast<std::uint32_t>(dib.size() - 40));
    // Usage 0: colours are given as RGB, not as palette indices.
    put32(b, 0);
    put32(b, kSrcCopy);
    put32(b, u(t[2]));
    put32(b, u(t[3]));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

} // namespace

TEST(EmfPlayer, FillsARectangleWithTheSelectedBrush)
{
    EmfBuilder b;
    solidBrush(b, rgb(255, 0, 0));
    rect(b, 10, 10, 50, 30);
    // The record gives edges while QRect takes a size: 10 to 50 and 10 to 30 become 40 x 20.
    expectBox(render(b.finish()), QRect(10, 10, 40, 20), QColor(255, 0, 0));
}

TEST(EmfPlayer, DrawsAnEllipseInsideItsBox)
{
    EmfBuilder b;
    solidBrush(b, rgb(0, 0, 255));
    // Centre (50, 24), radii 40 and 20. Point (15, 24) is just within the left end, while (12, 6)
    // and (88, 42) lie inside the box but beyond the curve.
    b.rec(Ellipse, {10, 4, 90, 44});
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 50, 24), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 15, 24), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 12, 6), QColor(Qt::white)); // corner of the box, outside the ellipse
    EXPECT_EQ(pixel(image, 88, 42), QColor(Qt::white));
}

TEST(EmfPlayer, DrawsAPolylineWithTheSelectedPenAndNoFill)
{
    EmfBuilder b;
    // The pen record holds the index, style 0 for solid, the width as a point of which only x
    // counts, and the colour.
    b.rec(CreatePen, {2, 0, 3, 0, rgb(0, 255, 0)}).rec(SelectObject, {2});
    Bytes points;
    // Empty bounds, then the number of points; the points follow as 16-bit pairs.
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 3u})
        put32(points, v);
    for (int v : {5, 10, 90, 10, 90, 40})
        put16(points, static_cast<std::uint16_t>(v));
    b.raw(Polyline16, points);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 50, 10), QColor(0, 255, 0));
    EXPECT_EQ(pixel(image, 50, 11), QColor(0, 255, 0)); // three pixels wide
    EXPECT_EQ(pixel(image, 90, 25), QColor(0, 255, 0));
    // This point lies beside the line from (90, 40) back to (5, 10), which passes x = 50 near y =
    // 26. A player that closed the figure would paint it green.
    EXPECT_EQ(pixel(image, 50, 25), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 50, 14), QColor(Qt::white));
}

TEST(EmfPlayer, PolyPolygonFollowsTheFillMode)
{
    // Two nested squares running the same way: a hole only under ALTERNATE.
    for (std::uint32_t mode : {1u, 2u}) {
        // Mode 1 is ALTERNATE, mode 2 is WINDING.
        SCOPED_TRACE(mode);
        EmfBuilder b;
        solidBrush(b, rgb(255, 0, 0));
        b.rec(SetPolyFillMode, {mode});
        Bytes payload;
        // Bounds, two polygons, eight points in all, then four points for each polygon.
        for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 8u, 4u, 4u})
            put32(payload, v);
        for (int v : {10, 4, 60, 4, 60, 44, 10, 44, 20, 14, 50, 14, 50, 34, 20, 34})
            put16(payload, static_cast<std::uint16_t>(v));
        b.raw(PolyPolygon16, payload);
        const QImage image = render(b.finish());
        EXPECT_EQ(pixel(image, 15, 24), QColor(255, 0, 0));
        // A ray from the inner square crosses two edges, an even number, so ALTERNATE leaves a
        // hole. Both crossings run the same way and add up to 2, not zero, so WINDING fills it.
        EXPECT_EQ(pixel(image, 35, 24), mode == 1 ? QColor(Qt::white) : QColor(255, 0, 0));
    }
}

TEST(EmfPlayer, PieCoversTheQuarterBetweenItsRadials)
{
    // From the right radial counter-clockwise to the top one: the upper right quarter.
    EmfBuilder b;
    solidBrush(b, rgb(0, 0, 255));
    // The box comes first, then the ends of the two radials, (90, 24) and (50, 4), seen from the
    // centre (50, 24). Drawn clockwise, the pie would cover the other three quarters and each of
    // the checks below would fail.
    b.rec(Pie, {10, 4, 90, 44, 90, 24, 50, 4});
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 65, 15), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 35, 15), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 65, 33), QColor(Qt::white));
}

TEST(EmfPlayer, DrawsTextInTheTextColourAtItsAlignment)
{
    struct Case {
        const char* name;
        std::uint32_t align;
        int x, y;
        QRect within; // where all of the text must lie
    };
    // Alignment bits: 2 is right, 6 centre, 8 bottom, 24 baseline. The boxes follow from the
    // reference point: bottom right at (90, 44) allows columns 30 to 90 and rows 14 to 44, and the
    // baseline at row 30 leaves five rows below it.
    const std::vector<Case> cases = {
        {"top left", 0, 10, 8, QRect(10, 8, 60, 30)},
        {"bottom right", 2 | 8, 90, 44, QRect(30, 14, 61, 31)},
        {"baseline centre", 6 | 24, 48, 30, QRect(18, 6, 60, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.raw(CreateFont, fontRecord(3, -24, "Liberation Sans")).rec(SelectObject, {3});
        // Background mode 1 is transparent, so the only red pixels are those of the glyphs.
        b.rec(SetTextColor, {rgb(255, 0, 0)}).rec(SetBkMode, {1}).rec(SetTextAlign, {c.align});
        b.raw(ExtTextOutW, textRecord(c.x, c.y, "HH"));
        const QImage image = render(b.finish());
        QRect drawn;
        EXPECT_GT(countColor(image, QColor(255, 0, 0), &drawn), 40);
        EXPECT_TRUE(c.within.contains(drawn))
            << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
        EXPECT_GT(drawn.height(), 12); // about the character height of 24 pixels
        // Black is the default text colour; one black pixel would mean that the colour record was
        // not applied.
        EXPECT_EQ(countColor(image, QColor(Qt::black)), 0);
    }
}

TEST(EmfPlayer, TextStaysUprightAndTurnsWithItsEscapement)
{
    // Under a y-up mapping the text still hangs below its top reference point
    // with the bar of its T on top.
    EmfBuilder up;
    // The mapping mode has to come before the extents, which have no effect in text mode. Device y
    // becomes 48 - y, so the text point (10, 40) lands on row 8.
    up.rec(SetMapMode, {8})
        .rec(SetWindowExt, {96, u(-48)})
        .rec(SetViewportExt, {96, 48})
        .rec(SetWindowOrg, {0, 48});
    up.raw(CreateFont, fontRecord(3, -24, "Liberation Sans")).rec(SelectObject, {3});
    up.rec(SetTextColor, {rgb(255, 0, 0)}).rec(SetBkMode, {1});
    up.raw(ExtTextOutW, textRecord(10, 40, "T"));
    const QImage upright = render(up.finish());
    QRect drawn;
    ASSERT_GT(countColor(upright, QColor(255, 0, 0), &drawn), 20);
    // Text growing upwards from its point, as a mirrored drawing would, starts above row 8.
    EXPECT_GE(drawn.top(), 8);
    EXPECT_LE(drawn.bottom(), 8 + 24);
    // Reddish pixels (edges are blended) in the two rows at the top and at the bottom.
    auto redInRows = [&](int y) {
        int n = 0;
        for (int row = y; row < y + 2; ++row)
            for (int x = 0; x < 96; ++x)
                n += pixel(upright, x, row).red() > 150 && pixel(upright, x, row).green() < 150;
        return n;
    };
    // A T has its wide bar in the first two rows and only its stem in the last two. Upside down,
    // the proportion would be reversed.
    EXPECT_GT(redInRows(drawn.top()), 3 * redInRows(drawn.bottom() - 1));

    // An escapement of 90 degrees runs the text upwards from its baseline start.
    Bytes font = fontRecord(3, -16, "Liberation Sans");
    // Position 12 in the payload, after index, height and width of 4 bytes each. The unit is a
    // tenth of a degree.
    set32(font, 12 - 8 + 8, 900); // lfEscapement
    EmfBuilder turned;
    turned.raw(CreateFont, font).rec(SelectObject, {3});
    // Alignment 24 puts the reference point on the baseline at the start of the text. With the
    // baseline running upwards the tops of the letters point left, so nothing may lie below row 44
    // or right of column 48.
    turned.rec(SetTextColor, {rgb(255, 0, 0)}).rec(SetBkMode, {1}).rec(SetTextAlign, {24});
    turned.raw(ExtTextOutW, textRecord(48, 44, "HHH"));
    // Reuses the rectangle of the upright text; countColor overwrites it completely.
    ASSERT_GT(countColor(render(turned.finish()), QColor(255, 0, 0), &drawn), 20);
    EXPECT_LE(drawn.bottom(), 44);
    EXPECT_GT(drawn.height(), 2 * drawn.width());
    EXPECT_LE(drawn.right(), 48);
}

TEST(EmfPlayer, OpaqueTextFillsItsBackground)
{
    EmfBuilder b;
    b.raw(CreateFont, fontRecord(3, -20, "Liberation Sans")).rec(SelectObject, {3});
    // Mode 2 is opaque. No text colour is set, so the letter must appear in the default black on
    // yellow.
    b.rec(SetBkColor, {rgb(255, 255, 0)}).rec(SetBkMode, {2});
    b.raw(ExtTextOutW, textRecord(10, 10, "H"));
    const QImage image = render(b.finish());
    QRect background;
    EXPECT_GT(countColor(image, QColor(255, 255, 0), &background), 50);
    // The record has no rectangle of its own, so the background may be no larger than about the
    // cell of one letter.
    EXPECT_TRUE(QRect(10, 10, 30, 30).contains(background));
    EXPECT_GT(countColor(image, QColor(Qt::black)), 10);
}

TEST(EmfPlayer, StretchesABitmapWithItsColoursAndRows)
{
    // Each source pixel becomes 10 x 10: colours keep red and blue apart, the
    // bottom-up rows come out top row first, the row padding never shows.
    EmfBuilder b;
    // The whole 3 x 2 source goes to 30 x 20. The checks sample the middle of each enlarged pixel,
    // away from blended borders.
    b.raw(StretchDIBits, stretchDIBits({0, 0, 3, 2}, {0, 0, 30, 20}));
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 5, 5), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 15, 5), QColor(0, 255, 0));
    EXPECT_EQ(pixel(image, 25, 5), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 5, 15), QColor(255, 255, 255));
    EXPECT_EQ(pixel(image, 15, 15), QColor(0, 0, 0));
    EXPECT_EQ(pixel(image, 25, 15), QColor(128, 0, 255));
    // A row is 9 bytes of pixels and 3 of padding, exactly the size of a fourth pixel, which would
    // appear here if the padding were read.
    EXPECT_EQ(pixel(image, 35, 5), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 5, 25), QColor(Qt::white));
}

TEST(EmfPlayer, BlitSourceRectangles)
{
    // STRETCHDIBITS counts source rows from the bitmap's bottom; BITBLT takes
    // them from the top of the device context holding the bitmap.
    EmfBuilder stretch;
    // Source x 1, y 0, size 2 x 1. Counted from the bottom, row 0 is the lower row, so black and
    // purple are expected; from the top it would be green and blue.
    stretch.raw(StretchDIBits, stretchDIBits({1, 0, 2, 1}, {0, 0, 20, 10}));
    const QImage fromBottom = render(stretch.finish());
    EXPECT_EQ(pixel(fromBottom, 5, 5), QColor(0, 0, 0));
    EXPECT_EQ(pixel(fromBottom, 15, 5), QColor(128, 0, 255));

    const Bytes dib = dib24(3, kPixels);
    Bytes blt;
    // Empty bounds, target (0, 0) of size 2 x 1, the raster operation, then source (1, 0), the
    // same source position as in the stretched case.
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 2u, 1u, kSrcCopy, 1u, 0u})
        put32(blt, v);
    // An identity transform for the source device context.
    for (std::uint32_t v : {floatBits(1), 0u, 0u, floatBits(1), 0u, 0u})
        put32(blt, v);
    // Background colour, usage, then offset and size of header and pixels. The fixed part ends at
    // byte 100, so the pixels begin at 140.
    for (std::uint32_t v : {0u, 0u, 100u, 40u, 140u, static_cast<std::uint32_t>(dib.size() - 40)})
        put32(blt, v);
    blt.insert(blt.end(), dib.begin(), dib.end());
    EmfBuilder bitBlt;
    bitBlt.raw(BitBlt, blt);
    const QImage fromTop = render(bitBlt.finish());
    EXPECT_EQ(pixel(fromTop, 0, 0), QColor(0, 255, 0));
    EXPECT_EQ(pixel(fromTop, 1, 0), QColor(0, 0, 255));
    EXPECT_EQ(pixel(fromTop, 2, 0), QColor(Qt::white));
    EXPECT_EQ(pixel(fromTop, 0, 1), QColor(Qt::white));
}

TEST(EmfPlayer, WorldTransformsCompose)
{
    // The six values of an XFORM in record order, as raw float bits; the two shear terms stay 0.
    auto xform = [](float m11, float m22, float dx, float dy) {
        return std::vector<std::uint32_t>{floatBits(m11), 0, 0, floatBits(m22), floatBits(dx), floatBits(dy)};
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> set;
        std::vector<std::uint32_t> modify; // with its mode last
        QRect box;                         // where the logical square (0, 0)-(10, 10) lands
    };
    // Takes its list by value, so adding the mode changes only the copy.
    auto with = [](std::vector<std::uint32_t> x, std::uint32_t mode) {
        x.push_back(mode);
        return x;
    };
    // Mode 2 applies the new matrix before the old one: 10 x 2 + 20 = 40, so the square covers 20
    // to 40. Mode 3 applies it afterwards: (0 + 20) x 2 = 40 and (10 + 20) x 2 = 60. Mode 1 resets
    // to the identity.
    const std::vector<Case> cases = {
        {"set scale and offset", xform(2, 2, 20, 4), {}, QRect(20, 4, 20, 20)},
        {"left multiply scales first", xform(1, 1, 20, 0), with(xform(2, 2, 0, 0), 2), QRect(20, 0, 20, 20)},
        {"right multiply scales last", xform(1, 1, 20, 0), with(xform(2, 2, 0, 0), 3), QRect(40, 0, 20, 20)},
        {"identity resets", xform(2, 2, 20, 4), with(xform(1, 1, 0, 0), 1), QRect(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        solidBrush(b, rgb(0, 0, 255));
        Bytes set;
        for (std::uint32_t v : c.set)
            put32(set, v);
        b.raw(SetWorldTransform, set);
        // An empty list stands for a case without a second record.
        if (!c.modify.empty()) {
            Bytes modify;
            for (std::uint32_t v : c.modify)
                put32(modify, v);
            b.raw(ModifyWorldTransform, modify);
        }
        rect(b, 0, 0, 10, 10);
        expectBox(render(b.finish()), c.box, QColor(0, 0, 255));
    }
}

TEST(EmfPlayer, MappingModesPlaceLogicalUnits)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> records;
        // Built from two points so that right() and bottom() return exactly the numbers written.
        // It is never normalized: with y up, the bottom value is smaller than the top one.
        QRect logical; // left, top, right, bottom as given to the rectangle
        QRect box;     // device pixels expected
    };
    // Origins: 10 - 10 + 20 = 20. Anisotropic: 100 x 96 / 200 = 48. Isotropic: both axes take the
    // smaller scale, 48 / 100, which makes the square 48 wide and not 96. Metric: 1,270 hundredths
    // of a millimetre are half an inch, 48 pixels at 96 to the inch. Twips: 720 of 1,440 are also
    // half an inch. In the y-up cases, a negative logical height runs down the picture.
    const std::vector<Case> cases = {
        {"text with origins",
         {{SetWindowOrg, {10, 5}}, {SetViewportOrg, {20, 0}}},
         QRect(QPoint(10, 5), QPoint(30, 25)),
         QRect(20, 0, 20, 20)},
        {"anisotropic halves",
         {{SetMapMode, {8}}, {SetWindowExt, {200, 100}}, {SetViewportExt, {96, 48}}},
         QRect(QPoint(0, 0), QPoint(100, 50)),
         QRect(0, 0, 48, 24)},
        {"anisotropic with y up",
         {{SetMapMode, {8}}, {SetWindowExt, {96, -48}}, {SetViewportExt, {96, 48}}, {SetWindowOrg, {0, 48}}},
         QRect(QPoint(0, 48), QPoint(20, 38)),
         QRect(0, 0, 20, 10)},
        {"isotropic keeps the aspect",
         {{SetMapMode, {7}}, {SetWindowExt, {100, 100}}, {SetViewportExt, {96, 48}}},
         QRect(QPoint(0, 0), QPoint(100, 100)),
         QRect(0, 0, 48, 48)},
        {"hundredths of a millimetre, y up",
         {{SetMapMode, {3}}},
         QRect(QPoint(0, 0), QPoint(1270, -635)),
         QRect(0, 0, 48, 24)},
        {"twips, y up", {{SetMapMode, {6}}}, QRect(QPoint(0, 0), QPoint(720, -360)), QRect(0, 0, 48, 24)},
        {"extents ignored in text mode",
         {{SetWindowExt, {200, 100}}},
         QRect(QPoint(0, 0), QPoint(20, 20)),
         QRect(0, 0, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        solidBrush(b, rgb(255, 0, 0));
        // Records are written in the order listed, so a case must set its mapping mode before the
        // extents that depend on it.
        for (const auto& [type, fields] : c.records) {
            Bytes payload;
            for (std::int32_t f : fields)
                put32(payload, u(f));
            b.raw(type, payload);
        }
        rect(b, c.logical.left(), c.logical.top(), c.logical.right(), c.logical.bottom());
        expectBox(render(b.finish()), c.box, QColor(255, 0, 0));
    }
}

TEST(EmfPlayer, PathsAreFilledOrStrokedOnlyWhenAsked)
{
    // The right angle is at (60, 10). The slanted side passes x = 50 at y = 34 and x = 20 at y =
    // 16, so (50, 20) is inside and (20, 35) outside.
    auto triangle = [](EmfBuilder& b) {
        b.rec(BeginPath, {}).rec(MoveTo, {10, 10}).rec(LineTo, {60, 10}).rec(LineTo, {60, 40});
        b.rec(CloseFigure, {}).rec(EndPath, {});
    };
    EmfBuilder filled;
    solidBrush(filled, rgb(0, 255, 0));
    triangle(filled);
    filled.rec(FillPath, {0, 0, 0, 0});
    const QImage a = render(filled.finish());
    EXPECT_EQ(pixel(a, 50, 20), QColor(0, 255, 0));
    EXPECT_EQ(pixel(a, 20, 35), QColor(Qt::white));

    // Without a fill the bracket draws nothing; an aborted path neither.
    EmfBuilder unused;
    // A green brush is selected, so anything drawn by mistake would show on the white picture.
    solidBrush(unused, rgb(0, 255, 0));
    triangle(unused);
    unused.rec(BeginPath, {});
    // Drawn inside the bracket, this rectangle only becomes part of the path; painted directly it
    // would cover the whole picture.
    rect(unused, 0, 0, 96, 48);
    unused.rec(AbortPath, {});
    unused.rec(FillPath, {0, 0, 0, 0}); // the path was discarded
    EXPECT_EQ(countColor(render(unused.finish()), QColor(Qt::white)), 96 * 48);

    EmfBuilder stroked;
    // Only a pen is set up here. The sides must be blue while the inside at (50, 20) stays white.
    stroked.rec(CreatePen, {2, 0, 1, 0, rgb(0, 0, 255)}).rec(SelectObject, {2});
    triangle(stroked);
    stroked.rec(StrokePath, {0, 0, 0, 0});
    const QImage c = render(stroked.finish());
    EXPECT_EQ(pixel(c, 35, 10), QColor(0, 0, 255));
    EXPECT_EQ(pixel(c, 60, 25), QColor(0, 0, 255));
    EXPECT_EQ(pixel(c, 50, 20), QColor(Qt::white));
}

TEST(EmfPlayer, ClipRectanglesAndPaths)
{
    EmfBuilder intersect;
    solidBrush(intersect, rgb(255, 0, 0));
    intersect.rec(IntersectClipRect, {0, 0, 30, 48});
    // Covers the whole picture, so the clip alone gives the painted area its edge at column 30.
    rect(intersect, 0, 0, 96, 48);
    expectBox(render(intersect.finish()), QRect(0, 0, 30, 48), QColor(255, 0, 0));

    EmfBuilder exclude;
    solidBrush(exclude, rgb(255, 0, 0));
    exclude.rec(ExcludeClipRect, {20, 10, 40, 30});
    rect(exclude, 0, 0, 96, 48);
    const QImage e = render(exclude.finish());
    EXPECT_EQ(pixel(e, 30, 20), QColor(Qt::white));
    EXPECT_EQ(pixel(e, 50, 20), QColor(255, 0, 0));

    // A clip path, then a null region with RGN_COPY takes the clip away again.
    EmfBuilder path;
    solidBrush(path, rgb(255, 0, 0));
    path.rec(BeginPath, {});
    // Goes into the path and not onto the picture; its left edge, column 50, becomes the edge of
    // the clip.
    rect(path, 50, 0, 96, 48);
    // Mode 5 is RGN_COPY: the path replaces the clip instead of being combined with it.
    path.rec(EndPath, {}).rec(SelectClipPath, {5});
    rect(path, 0, 0, 96, 24);
    // The fields are the size of the region data, 0, and the mode. The rectangle drawn next lies
    // left of column 50, so it appears only if the clip is gone.
    path.rec(ExtSelectClipRgn, {0, 5});
    path.rec(CreateBrush, {2, 0, rgb(0, 0, 255), 0}).rec(SelectObject, {2});
    rect(path, 0, 30, 10, 40);
    const QImage p = render(path.finish());
    EXPECT_EQ(pixel(p, 70, 10), QColor(255, 0, 0));
    EXPECT_EQ(pixel(p, 30, 10), QColor(Qt::white));
    EXPECT_EQ(pixel(p, 5, 35), QColor(0, 0, 255));
}

TEST(EmfPlayer, RestoreDCBringsBackObjectsMappingAndClip)
{
    EmfBuilder b;
    solidBrush(b, rgb(255, 0, 0));
    b.rec(SaveDC, {});
    b.rec(CreateBrush, {2, 0, rgb(0, 0, 255), 0}).rec(SelectObject, {2});
    // The new origin would shift later drawing 40 pixels to the right, and the clip would cut it
    // to 5 x 5. Any of these surviving the restore makes the box check below fail.
    b.rec(SetWindowOrg, {u(-40), 0}).rec(IntersectClipRect, {0, 0, 5, 5});
    b.rec(SaveDC, {});
    b.rec(RestoreDC, {u(-5)}); // more levels than saved: ignored
    // A positive number names a level counted from the first save, a negative one counts back from
    // the latest.
    b.rec(RestoreDC, {1});     // back to the first saved state
    rect(b, 10, 10, 30, 30);
    expectBox(render(b.finish()), QRect(10, 10, 20, 20), QColor(255, 0, 0));

    // A clip saved with the state returns with it.
    EmfBuilder clipped;
    solidBrush(clipped, rgb(255, 0, 0));
    // The exclusion comes after the save, so the restore must give back columns 0 to 9 but keep
    // the earlier limit at column 30.
    clipped.rec(IntersectClipRect, {0, 0, 30, 48}).rec(SaveDC, {}).rec(ExcludeClipRect, {0, 0, 10, 48});
    clipped.rec(RestoreDC, {u(-1)});
    rect(clipped, 0, 0, 96, 48);
    expectBox(render(clipped.finish()), QRect(0, 0, 30, 48), QColor(255, 0, 0));
}

TEST(EmfPlayer, DeletedAndUnknownObjectsLeaveTheSelection)
{
    EmfBuilder b;
    solidBrush(b, rgb(255, 0, 0));
    b.rec(DeleteObject, {1});  // the selected brush stays in use
    b.rec(SelectObject, {1});  // deleted: nothing happens
    b.rec(SelectObject, {77}); // never created
    // The high bit is clear, so this is an ordinary index, far too large for a table that grows to
    // fit it.
    b.rec(SelectObject, {0x7FFFFFFF});
    // The high bit is set, so this names a stock object that does not exist.
    b.rec(DeleteObject, {0xFFFFFFF0u});
    // An unknown type is skipped and playback goes on, unlike the malformed records in the next
    // test.
    b.rec(250, {1, 2, 3}); // unknown record type
    rect(b, 10, 10, 30, 30);
    expectBox(render(b.finish()), QRect(10, 10, 20, 20), QColor(255, 0, 0));
}

TEST(EmfPlayer, RecordsThatDoNotFitTheirCountsStopPlayback)
{
    struct Case {
        const char* name;
        std::uint32_t type;
        Bytes payload;
    };
    Bytes hugePolyline;
    // The count claims 0x7FFFFFFF points where the data holds two. At 4 bytes a point, the size
    // would not fit in 32 bits.
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 0x7FFFFFFFu, 1u, 2u})
        put32(hugePolyline, v);
    Bytes polyPolygonCounts;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 3u, 2u, 2u})
        put32(polyPolygonCounts, v); // counts 2 + 2 exceed the 3 points
    for (int v : {1, 1, 2, 2, 3, 3})
        put16(polyPolygonCounts, static_cast<std::uint16_t>(v));
    Bytes longText = textRecord(0, 0, "abc");
    // The count stands at byte 44 of the record, which is 36 in the payload without the 8-byte
    // head.
    set32(longText, 44 - 8, 5000); // character count beyond the record
    Bytes shortRectangle;
    // One of the four coordinates that a rectangle needs.
    put32(shortRectangle, 5);
    const std::vector<Case> cases = {
        {"polyline count", Polyline16, hugePolyline},
        {"polypolygon counts", PolyPolygon16, polyPolygonCounts},
        {"text length", ExtTextOutW, longText},
        {"rectangle without its corners", Rectangle, shortRectangle},
    };
    // A good rectangle stands on each side of the bad record. The first must stay and the second
    // must be missing: playback stops there without an exception and keeps what it has drawn.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        solidBrush(b, rgb(255, 0, 0));
        rect(b, 0, 0, 10, 10);
        b.raw(c.type, c.payload);
        rect(b, 50, 0, 60, 10);
        const QImage image = render(b.finish());
        EXPECT_EQ(pixel(image, 5, 5), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 55, 5), QColor(Qt::white));
    }
}

TEST(EmfPlayer, PlaybackEndsAfterAMillionRecords)
{
    EmfBuilder b;
    solidBrush(b, rgb(255, 0, 0));
    rect(b, 0, 0, 10, 10);
    // These records draw nothing. With the four written before them they use up the limit, so the
    // last rectangle is never reached.
    for (std::size_t i = 0; i < kMaxPlayedRecords; ++i)
        b.rec(SetBkMode, {1});
    rect(b, 50, 0, 60, 10);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 5, 5), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 55, 5), QColor(Qt::white));
}

TEST(EmfPlayer, SurvivesCorruptedRecords)
{
    // Random bytes written over a picture that uses most record kinds: each
    // variant loads or is refused, and what loads draws without harm.
    EmfBuilder b;
    solidBrush(b, rgb(255, 0, 0));
    b.raw(CreateFont, fontRecord(3, -12, "Liberation Serif")).rec(SelectObject, {3});
    b.rec(SetMapMode, {8}).rec(SetWindowExt, {100, 50}).rec(SetViewportExt, {96, 48});
    b.rec(SaveDC, {}).rec(IntersectClipRect, {0, 0, 80, 40});
    rect(b, 1, 1, 20, 20);
    b.rec(Ellipse, {10, 10, 40, 40}).rec(Pie, {0, 0, 30, 30, 30, 15, 15, 0});
    b.raw(ExtTextOutW, textRecord(5, 5, "Hallo"));
    b.raw(StretchDIBits, stretchDIBits({0, 0, 3, 2}, {40, 0, 30, 20}));
    b.rec(BeginPath, {})
        .rec(MoveTo, {1, 1})
        .rec(LineTo, {50, 5})
        .rec(EndPath, {})
        .rec(StrokePath, {0, 0, 0, 0});
    b.rec(RestoreDC, {u(-1)});
    const Bytes good = b.finish();
    // The fixed seed gives the same variants on each run, so a failing round can be repeated.
    std::mt19937 generator(12345);
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes bytes = good;
        // One to eight bytes are changed in each round.
        const int changes = 1 + static_cast<int>(generator() % 8);
        // Positions start at 108, so the first 108 bytes stay as they were, and the remainder
        // keeps each position inside the data.
        for (int i = 0; i < changes; ++i)
            bytes[108 + generator() % (bytes.size() - 108)] = static_cast<std::uint8_t>(generator());
        // A new object for each round, so nothing from an earlier variant carries over.
        TMetafile metafile;
        try {
            // Refusal may come as either of the two exceptions below; any other leaves the loop
            // and fails the test.
            metafile.LoadFromBytes(bytes);
        } catch (const EInvalidGraphic&) {
            continue;
        } catch (const EReadError&) {
            continue;
        }
        ++loaded;
        QImage image(96, 48, QImage::Format_RGB32);
        // Declared after the image, so it is destroyed first, as Qt requires of a painter and its
        // device. The drawn pixels are not examined.
        QPainter painter(&image);
        metafile.Draw(painter, image.rect());
    }
    // Without a minimum, the test could pass with each variant refused and the player never run.
    EXPECT_GT(loaded, 100);
}

// Pattern brushes keep their bitmaps only up to 4 M pixels per playback: a
// file of many large patterns costs no more memory than that. The first four
// patterns of 1,024 x 1,024 are kept (red), the fifth brush paints grey.
TEST(EmfPlayer, PatternBitmapsKeptAreBounded)
{
    constexpr std::uint32_t kCreateDibPatternBrush = 94;
    // One pattern has 1,048,576 pixels, so four reach 4,194,304, exactly the limit, and the fifth
    // goes over it. At one bit per pixel each takes 131,072 bytes in the file.
    constexpr std::uint32_t kSide = 1024;
    EmfBuilder b;
    for (std::uint32_t brush = 1; brush <= 5; ++brush) {
        Bytes record;
        // Object index, usage, then offset and size of header and pixels. The fixed part is 8 + 24
        // = 32 bytes; the 40-byte header and two colours make 48, which puts the pixels at 80. In
        // the header written next, 0x00010001 packs two 16-bit fields, one plane and one bit per
        // pixel.
        for (std::uint32_t v : {brush, 0u, 32u, 48u, 80u, kSide * kSide / 8})
            put32(record, v);
        // 1 bit per pixel, two colours: index 0 red; every bit 0.
        for (std::uint32_t v : {40u, kSide, kSide, 0x00010001u, 0u, 0u, 0u, 0u, 2u, 0u})
            put32(record, v);
        put32(record, 0x00FF0000); // red, as blue, green, red, 0
        put32(record, 0x00FFFFFF);
        // A row of 1,024 bits is 128 bytes, already a multiple of 4, so no padding is needed.
        record.resize(record.size() + kSide * kSide / 8, 0);
        b.raw(kCreateDibPatternBrush, record);
    }
    b.rec(SelectObject, {kNullPen});
    // Brush 4 is the last one within the limit and brush 5 the first beyond it, so the two
    // rectangles test both sides of the boundary.
    b.rec(SelectObject, {4});
    rect(b, 10, 10, 30, 30);
    b.rec(SelectObject, {5});
    rect(b, 50, 10, 70, 30);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 20, 20), QColor(255, 0, 0));
    // The brush beyond the limit can still be selected and paints plain grey in place of its
    // pattern.
    EXPECT_EQ(pixel(image, 60, 20), QColor(0x80, 0x80, 0x80));
}
