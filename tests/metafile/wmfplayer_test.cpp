// The Windows-metafile player, checked by the pixels it draws. Pictures have
// the box (0, 0, 96, 48) at 96 units per inch and are drawn one to one (see
// WmfBuilder). Records store coordinates as (y, x) and rectangles as bottom,
// right, top, left.

#include "engine/exceptions.h"
#include "metafile/wmfplayer.h"
#include "support/metafile_builder.h"

#include <gtest/gtest.h>

namespace {

// Builds small metafiles record by record, plays them and checks single pixels or the bounding box
// of a colour. The helpers append records or raw payload bytes to a WmfBuilder, and the result of
// finish() goes to render(). Record order matters: objects get their slot numbers as they are
// created, and a selected pen, brush or clip holds for the records after it. The last two tests
// separate records that end playback from those that are passed over.
enum : std::uint16_t {
    SaveDC = 0x001E,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetPolyFillMode = 0x0106,
    RestoreDC = 0x0127,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DeleteObject = 0x01F0,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    CreatePen = 0x02FA,
    CreateFont = 0x02FB,
    CreateBrush = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    Pie = 0x081A,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    DibStretchBlt = 0x0B41,
    StretchDib = 0x0F43,
};

// CreateBrushIndirect: style, colour (two words), hatch.
WmfBuilder& brush(WmfBuilder& b, std::uint32_t color, int style = 0, int hatch = 0)
{
    // The low word holds red and green, the high word blue: pure blue is the pair 0, 0x00FF.
    return b.rec(CreateBrush, {style, static_cast<std::int32_t>(color & 0xFFFF),
                               static_cast<std::int32_t>(color >> 16), hatch});
}

// CreatePenIndirect: style, width (x, y), colour (two words).
WmfBuilder& pen(WmfBuilder& b, int style, int width, std::uint32_t color)
{
    // The width is stored as a point of which only x counts, hence the fixed 0 after it.
    return b.rec(CreatePen, {style, width, 0, static_cast<std::int32_t>(color & 0xFFFF),
                             static_cast<std::int32_t>(color >> 16)});
}

WmfBuilder& rect(WmfBuilder& b, int l, int t, int r, int bottom)
{
    return b.rec(Rectangle, {bottom, r, t, l});
}

// A null pen and a solid brush of `color`, created in slots 0 and 1 and selected.
WmfBuilder& fillOnly(WmfBuilder& b, std::uint32_t color)
{
    // Style 5 draws no outline, so only the brush shows. The two slot numbers hold only if no
    // object was created before this call; the next object gets slot 2.
    pen(b, 5, 0, 0);
    brush(b, color);
    return b.rec(SelectObject, {0}).rec(SelectObject, {1});
}

// Negative values keep their two's complement bits: a height of -20 is stored as 0xFFEC.
void put16s(Bytes& b, std::initializer_list<int> values)
{
    for (int v : values)
        put16(b, static_cast<std::uint16_t>(v));
}

// Five words, eight one-byte fields left at 0, then the face name with its closing zero. A name of
// 15 characters gives 10 + 8 + 16 = 34 bytes, a whole number of words.
Bytes fontPayload(int height, const char* face)
{
    Bytes b;
    put16s(b, {height, 0, 0, 0, 400});
    for (int i = 0; i < 8; ++i)
        b.push_back(0);
    for (const char* c = face; *c; ++c)
        b.push_back(static_cast<std::uint8_t>(*c));
    b.push_back(0);
    return b;
}

// Counts exact matches only, so blended edge pixels are left out. Without a match, `where`
// receives a null rectangle.
int countColor(const QImage& image, QColor color, QRect* where = nullptr)
{
    int count = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
    if (where)
        *where = box;
    return count;
}

// Top row first. All six colours differ, so flipped rows, shifted columns or swapped red and blue
// show at the sampled points.
const std::vector<std::vector<QRgb>> kPixels = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                                {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 0, 255)}};

} // namespace

TEST(WmfPlayer, FillsRectangleAndEllipseWithTheSelectedBrush)
{
    WmfBuilder b;
    fillOnly(b, rgb(255, 0, 0));
    rect(b, 10, 10, 50, 30);
    brush(b, rgb(0, 0, 255)).rec(SelectObject, {2});
    // Centre (75, 24), radii 15 and 20. The point (62, 6) checked below lies inside the box but
    // outside the curve.
    b.rec(Ellipse, {44, 90, 4, 60});
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 12, 12), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 47, 27), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 52, 20), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 30, 33), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 75, 24), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 62, 6), QColor(Qt::white));
}

TEST(WmfPlayer, ObjectsTakeTheLowestFreeSlot)
{
    // Slots: 0 null pen, 1 red brush. Deleting 1 frees it for the green brush,
    // which selecting slot 1 must then find.
    WmfBuilder b;
    fillOnly(b, rgb(255, 0, 0));
    // The red brush goes while still selected. Without reuse of its slot, green would land in 2
    // and blue in 3, and both checks would fail.
    b.rec(DeleteObject, {1});
    brush(b, rgb(0, 255, 0));
    brush(b, rgb(0, 0, 255)); // slot 2
    b.rec(SelectObject, {1});
    rect(b, 10, 10, 30, 30);
    b.rec(SelectObject, {2});
    rect(b, 40, 10, 60, 30);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 20, 20), QColor(0, 255, 0));
    EXPECT_EQ(pixel(image, 50, 20), QColor(0, 0, 255));
}

TEST(WmfPlayer, LinesAndPolylinesUseThePen)
{
    WmfBuilder b;
    pen(b, 0, 3, rgb(0, 128, 0)).rec(SelectObject, {0});
    b.rec(MoveTo, {5, 10}).rec(LineTo, {5, 90}); // (y, x): a horizontal line at y = 5
    // A count, then points as (x, y), unlike MoveTo and LineTo: (10, 20), (90, 20), (90, 45).
    b.rec(Polyline, {3, 10, 20, 90, 20, 90, 45});
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 50, 5), QColor(0, 128, 0));
    EXPECT_EQ(pixel(image, 5, 30), QColor(Qt::white)); // not a vertical line at x = 5
    EXPECT_EQ(pixel(image, 50, 20), QColor(0, 128, 0));
    EXPECT_EQ(pixel(image, 90, 35), QColor(0, 128, 0));
    EXPECT_EQ(pixel(image, 50, 35), QColor(Qt::white));
}

TEST(WmfPlayer, PolygonsFollowTheFillMode)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        WmfBuilder b;
        fillOnly(b, rgb(255, 0, 0));
        b.rec(SetPolyFillMode, {mode});
        // Two counts of four, then the points as (x, y). The inner rectangle (20, 14)-(50, 34)
        // runs in the same direction as the outer one, so its winding number is 2: mode 2
        // (winding) fills it, while mode 1 (alternate) leaves a hole. With opposite directions
        // both modes would leave the hole and the test could not tell them apart.
        b.rec(PolyPolygon, {2, 4, 4, 10, 4, 60, 4, 60, 44, 10, 44, 20, 14, 50, 14, 50, 34, 20, 34});
        b.rec(Polygon, {3, 70, 10, 90, 10, 80, 40});
        const QImage image = render(b.finish());
        EXPECT_EQ(pixel(image, 15, 24), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 35, 24), mode == 1 ? QColor(Qt::white) : QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 80, 20), QColor(255, 0, 0));
    }
}

TEST(WmfPlayer, PieCoversTheQuarterBetweenItsRadials)
{
    WmfBuilder b;
    fillOnly(b, rgb(0, 0, 255));
    // end (y, x), start (y, x), box bottom, right, top, left
    b.rec(Pie, {4, 50, 24, 90, 44, 90, 4, 10});
    // From the centre (50, 24) the start radial points right and the end radial up. The arc runs
    // counterclockwise, so the upper right quarter is filled; swapped ends would fill the other
    // three.
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 65, 15), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 35, 15), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 65, 33), QColor(Qt::white));
}

TEST(WmfPlayer, WindowExtentScalesToThePicture)
{
    // The window (0, 0)-(960, 480) fills the 96 x 48 picture: a tenth per unit.
    WmfBuilder b;
    b.rec(SetWindowOrg, {0, 0}).rec(SetWindowExt, {480, 960});
    fillOnly(b, rgb(255, 0, 0));
    // Lands on (10, 10)-(50, 30) in the picture.
    rect(b, 100, 100, 500, 300);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 11, 11), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 48, 28), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 52, 20), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 30, 32), QColor(Qt::white));
}

TEST(WmfPlayer, BoxOffsetAndScaleMapToTheDestination)
{
    // A box (100, 200)-(196, 248) in twips-like units drawn twice as large.
    WmfBuilder b({100, 200, 196, 248}, 96);
    fillOnly(b, rgb(0, 0, 255));
    // Without window records the box alone sets the mapping: x runs from (100 - 100) * 2 = 0 to
    // (148 - 100) * 2 = 96, y from 0 to 48.
    rect(b, 100, 200, 148, 224);
    const QImage image = render(b.finish(), QSize(192, 96));
    EXPECT_EQ(pixel(image, 2, 2), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 93, 45), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 100, 20), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 20, 52), QColor(Qt::white));
}

TEST(WmfPlayer, TextOutAfterAnOddLengthString)
{
    // Three characters are padded to four bytes; the position follows them.
    WmfBuilder b;
    b.raw(CreateFont, fontPayload(-20, "Liberation Sans")).rec(SelectObject, {0});
    b.rec(SetTextColor, {0x00FF, 0}).rec(SetBkMode, {1});
    Bytes text;
    put16(text, 3);
    // If the pad byte were not skipped, the position would be read as y = 0x1400 and x = 0x2800,
    // far outside the picture.
    text.insert(text.end(), {'H', 'H', 'H', 0});
    put16s(text, {20, 40}); // y, x
    b.raw(TextOut, text);
    QRect drawn;
    EXPECT_GT(countColor(render(b.finish()), QColor(255, 0, 0), &drawn), 40);
    EXPECT_GE(drawn.left(), 40);
    EXPECT_GE(drawn.top(), 20);
    EXPECT_LE(drawn.left(), 44);
    EXPECT_LE(drawn.bottom(), 44);
}

TEST(WmfPlayer, ExtTextOutFillsItsOpaqueRectangleAndUsesAdvances)
{
    WmfBuilder b;
    b.raw(CreateFont, fontPayload(-16, "Liberation Mono")).rec(SelectObject, {0});
    // Yellow. The transparent background mode must not stop the rectangle from being filled, since
    // ETO_OPAQUE asks for that by itself.
    b.rec(SetBkColor, {0xFFFF, 0}).rec(SetBkMode, {1});
    Bytes text;
    put16s(text, {10, 5, 2, 2});   // y, x, length, ETO_OPAQUE
    put16s(text, {5, 10, 90, 30}); // left, top, right, bottom
    text.insert(text.end(), {'I', 'I'});
    put16s(text, {60, 10}); // advances: the second I far to the right
    b.raw(ExtTextOut, text);
    const QImage image = render(b.finish());
    QRect background;
    countColor(image, QColor(255, 255, 0), &background);
    EXPECT_EQ(background, QRect(5, 10, 85, 20));
    QRect ink;
    EXPECT_GT(countColor(image, QColor(Qt::black), &ink), 10);
    EXPECT_LT(ink.left(), 20);
    EXPECT_GT(ink.right(), 65);
}

TEST(WmfPlayer, DibBlitsKeepColoursAndRows)
{
    const Bytes dib = dib24(3, kPixels);
    struct Case {
        const char* name;
        std::uint16_t function;
        std::vector<int> params; // after the raster operation
    };
    const std::vector<Case> cases = {
        // srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest
        {"DIBSTRETCHBLT", DibStretchBlt, {2, 3, 0, 0, 20, 30, 0, 0}},
        // usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest
        {"STRETCHDIB", StretchDib, {0, 2, 3, 0, 0, 20, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload;
        put32(payload, 0x00CC0020);
        for (int p : c.params)
            put16(payload, static_cast<std::uint16_t>(p));
        payload.insert(payload.end(), dib.begin(), dib.end());
        WmfBuilder b;
        b.raw(c.function, payload);
        const QImage image = render(b.finish());
        // Stretching 3 x 2 pixels to 30 x 20 makes blocks of 10 x 10, and these points are their
        // centres.
        EXPECT_EQ(pixel(image, 5, 5), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 25, 5), QColor(0, 0, 255));
        EXPECT_EQ(pixel(image, 15, 15), QColor(0, 0, 0));
        EXPECT_EQ(pixel(image, 25, 15), QColor(128, 0, 255));
        EXPECT_EQ(pixel(image, 35, 5), QColor(Qt::white));
    }

    // DIBBITBLT copies at one to one from (xSrc, ySrc), rows counted from the bottom.
    Bytes payload;
    put32(payload, 0x00CC0020);
    put16s(payload, {0, 1, 1, 2, 0, 0}); // ySrc, xSrc, height, width, yDest, xDest
    payload.insert(payload.end(), dib.begin(), dib.end());
    WmfBuilder b;
    b.raw(DibBitBlt, payload);
    const QImage image = render(b.finish());
    // The bottom row is white, black, violet, and the copy starts at column 1. Counting rows from
    // the top would give green and blue.
    EXPECT_EQ(pixel(image, 0, 0), QColor(0, 0, 0));
    EXPECT_EQ(pixel(image, 1, 0), QColor(128, 0, 255));
    EXPECT_EQ(pixel(image, 2, 0), QColor(Qt::white));
}

TEST(WmfPlayer, BlitWithoutBitmapPaintsWithTheBrush)
{
    WmfBuilder b;
    fillOnly(b, rgb(0, 255, 0));
    // rop PATCOPY, ySrc, xSrc, reserved, height, width, yDest, xDest
    Bytes payload;
    put32(payload, 0x00F00021);
    // The reserved word makes seven words, against six with a bitmap. Read in the six-word layout,
    // the height would be 0 and nothing would be painted.
    put16s(payload, {0, 0, 0, 10, 20, 5, 5});
    b.raw(DibBitBlt, payload);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 10, 10), QColor(0, 255, 0));
    EXPECT_EQ(pixel(image, 30, 10), QColor(Qt::white));
}

TEST(WmfPlayer, SaveAndRestoreWithClip)
{
    WmfBuilder b;
    fillOnly(b, rgb(255, 0, 0));
    b.rec(SaveDC, {});
    b.rec(IntersectClipRect, {48, 20, 0, 0}); // bottom, right, top, left
    brush(b, rgb(0, 0, 255)).rec(SelectObject, {2});
    rect(b, 0, 0, 96, 48);
    // -1 returns to the latest save. Red at (70, 20) needs both parts of it: the clip ended at x =
    // 20 and the selected brush was blue.
    b.rec(RestoreDC, {-1});
    rect(b, 60, 10, 80, 30);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 10, 24), QColor(0, 0, 255));
    EXPECT_EQ(pixel(image, 40, 5), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 70, 20), QColor(255, 0, 0));
}

TEST(WmfPlayer, RecordsThatDoNotFitTheirCountsStopPlayback)
{
    struct Case {
        const char* name;
        std::uint16_t function;
        std::vector<int> params;
    };
    // Each record needs more data than it carries, such as 500 points backed by two. The -3 is
    // stored as 0xFFFD, which does not fit as a negative count or as 65533.
    const std::vector<Case> cases = {
        {"polygon count", Polygon, {500, 1, 2, 3, 4}},
        {"polypolygon counts", PolyPolygon, {2, 300, 300, 1, 2}},
        {"text length", TextOut, {200, 0x4141}},
        {"rectangle corners", Rectangle, {5}},
        {"negative polyline count", Polyline, {-3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        fillOnly(b, rgb(255, 0, 0));
        // Played before the bad record, so it must stay in the picture; the rectangle after that
        // record must not appear.
        rect(b, 0, 0, 10, 10);
        Bytes payload;
        for (int p : c.params)
            put16(payload, static_cast<std::uint16_t>(p));
        b.raw(c.function, payload);
        rect(b, 50, 0, 60, 10);
        const QImage image = render(b.finish());
        EXPECT_EQ(pixel(image, 5, 5), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 55, 5), QColor(Qt::white));
    }
}

TEST(WmfPlayer, UnknownRecordsAndBadIndexesAreSkipped)
{
    WmfBuilder b;
    fillOnly(b, rgb(255, 0, 0));
    // A record states its own length, so one of an unknown kind can be stepped over and playback
    // goes on.
    b.rec(0x0626, {15, 4, 1, 2}); // an escape
    b.rec(0x7777, {1, 2, 3});     // no such record
    // These name objects that were never created, a state that was never saved and an invalid
    // mapping mode. The red brush and the scale must survive them.
    b.rec(SelectObject, {900}).rec(DeleteObject, {65535}).rec(RestoreDC, {7}).rec(SetMapMode, {99});
    rect(b, 10, 10, 30, 30);
    const QImage image = render(b.finish());
    EXPECT_EQ(pixel(image, 20, 20), QColor(255, 0, 0));
}
