/*
 * Builds small GIF files in memory from a GifSpec, loads them into a TGIFImage and compares the
 * resulting screen with what the frame indices call for. Frame() gives the screen as it stands
 * after the current frame, and Advance() moves it on by one, called either by the test or from the
 * event loop once Draw has started the animation. Load errors are told apart by the message of the
 * GIFException. Two tests also decode the same bytes with Qt's reader as a second opinion, and a
 * few large or crafted files are read from a fixture directory.
 */
#include "pictures/gifimage.h"

#include "engine/exceptions.h"
#include "support/picture_builders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);

// Indices hold one byte per pixel in picture order, top row first, also for interlaced frames.
// Their number is not checked against width * height, so a test can hand over too few on purpose.
// Control data, disposal and delay keep the defaults of GifFrameSpec until a test sets them.
GifFrameSpec Frame(int left, int top, int width, int height, std::vector<std::uint8_t> indices)
{
    GifFrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices = std::move(indices);
    return frame;
}

// 3 x 2, every pixel a different index, red and blue apart so a channel swap shows.
GifSpec ThreeByTwo()
{
    GifSpec spec;
    spec.width = 3;
    spec.height = 2;
    // A GIF colour table has a power of two entries, so these six colours take up eight, or 24
    // bytes, in the file. ErrorsOfTheImageData counts on that size for its offsets.
    spec.globalPalette = {kRed, kGreen, kBlue, kWhite, qRgb(10, 20, 30), qRgb(200, 100, 50)};
    spec.frames.push_back(Frame(0, 0, 3, 2, {0, 1, 2, 3, 4, 5}));
    return spec;
}

// Only a GIFException is turned into its message; any other exception leaves the function and
// fails the test. The text for success equals none of the expected messages, so a load that
// wrongly succeeds shows up as a mismatch.
std::string Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const GIFException& e) {
        return e.Message();
    }
    return "(no error)";
}

// Loads into a temporary image, so no state of an earlier load can influence the error.
std::string LoadMessage(const Bytes& bytes)
{
    return Message([&] { TGIFImage().LoadFromBytes(bytes); });
}

// The reader is told the format instead of guessing it from the data, and read() returns the first
// frame only. The buffer works on the byte array in place, so the array has to be declared first
// and outlive it.
QImage QtDecode(const Bytes& bytes)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    return reader.read();
}

// The target has the size of the GIF screen, so nothing is scaled and a target pixel can be
// compared directly with the screen pixel at the same place. For a GIF with several frames the
// Draw call also starts the animation, which the event loop tests rely on.
QImage DrawnOver(TGIFImage& gif, QRgb background)
{
    QImage target(gif.Width(), gif.Height(), QImage::Format_RGB32);
    target.fill(background);
    QPainter painter(&target);
    gif.Draw(painter, QRect(0, 0, gif.Width(), gif.Height()));
    return target;
}

TEST(GifImage, DecodesPixelsInPlaceAndAgreesWithQt)
{
    const Bytes bytes = BuildGif(ThreeByTwo());
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    EXPECT_FALSE(gif.Empty());
    EXPECT_EQ(gif.Width(), 3);
    EXPECT_EQ(gif.Height(), 2);
    EXPECT_EQ(gif.FrameCount(), 1);
    // Index order is row by row: (2, 0) is index 2, blue, and (0, 1) is index 3, white. Swapped
    // channels would turn red into blue, and swapped rows would put white at the top.
    const QImage& frame = gif.Frame();
    EXPECT_EQ(frame.pixel(0, 0), kRed);
    EXPECT_EQ(frame.pixel(2, 0), kBlue);
    EXPECT_EQ(frame.pixel(0, 1), kWhite);
    EXPECT_EQ(frame.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(MaxChannelDifference(frame, QtDecode(bytes)), 0);
}

TEST(GifImage, SignatureMayFollowFourLeadingBytes)
{
    // The signature is found at offset 4 here; ErrorsOfTheHeader shows that offset 5 is refused.
    Bytes bytes = {'a', 'b', 'c', 'd'};
    const Bytes gif = BuildGif(ThreeByTwo());
    bytes.insert(bytes.end(), gif.begin(), gif.end());
    TGIFImage image;
    image.LoadFromBytes(bytes);
    EXPECT_EQ(image.Frame().pixel(1, 0), kGreen);
}

TEST(GifImage, ErrorsOfTheHeader)
{
    // The cuts fall inside known parts: 9 bytes are the 6 of the signature and 3 of the 7 in the
    // screen descriptor, 20 bytes are those 13 and 7 of the 24 in the colour table. Two bytes that
    // could begin a signature count as a premature end, while four bytes that cannot count as a
    // wrong signature.
    const Bytes good = BuildGif(ThreeByTwo());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, "Premature end of data"},
        {"cut inside the signature", {'G', 'I'}, "Premature end of data"},
        {"cut inside the screen descriptor", Bytes(good.begin(), good.begin() + 9), "Premature end of data"},
        {"cut inside the colour table", Bytes(good.begin(), good.begin() + 20), "Premature end of data"},
        {"not a GIF", {'P', 'N', 'G', ' ', 'f', 'i', 'l', 'e', 0, 0, 0, 0, 0, 0}, "Invalid GIF signature"},
        {"GIF after 5 bytes",
         {'x', 'x', 'x', 'x', 'x', 'G', 'I', 'F', '8', '9', 'a'},
         "Invalid GIF signature"},
        {"four bytes only", {'x', 'x', 'x', 'x'}, "Invalid GIF signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadMessage(c.bytes), c.message);
    }
}

TEST(GifImage, EveryCutOfAFileFailsCleanlyOrKeepsWholeFrames)
{
    GifSpec spec = ThreeByTwo();
    spec.frames.push_back(Frame(1, 0, 2, 2, {3, 3, 3, 3}));
    spec.frames[1].control = true;
    const Bytes bytes = BuildGif(spec);
    // The loop stops one short of the full size, so each length is a real cut. A cut may either
    // load with at least one frame or report a premature end; another message, or an empty picture
    // without an error, fails the test.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        TGIFImage gif;
        try {
            gif.LoadFromBytes(std::span(bytes).first(length));
            // Only a file cut right after a frame (its trailer missing) loads.
            EXPECT_GE(gif.FrameCount(), 1);
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Premature end of data");
        }
    }
}

TEST(GifImage, ErrorsOfTheImageData)
{
    const Bytes good = BuildGif(ThreeByTwo());
    // Offset of the image data's minimum code size: header, 8-colour table, descriptor.
    const std::size_t codeSizeAt = 13 + 24 + 10;
    // Stops the test if the builder's layout changes, since the edits below would then hit other
    // bytes. The sum is 6 + 7 bytes of header, 8 * 3 of colour table and 10 of image descriptor,
    // so offset 47.
    ASSERT_EQ(good[codeSizeAt], 8);

    Bytes codeSize12 = good;
    codeSize12[codeSizeAt] = 12;
    EXPECT_EQ(LoadMessage(codeSize12), "Invalid LZW code size");

    Bytes codeSize0 = good;
    codeSize0[codeSizeAt] = 0;
    EXPECT_EQ(LoadMessage(codeSize0), "Invalid LZW code size");

    // After a clear code, a code not yet defined: 9-bit codes 256 (clear) then 300.
    Bytes undefinedCode(good.begin(), good.begin() + codeSizeAt + 1);
    // LZW codes are packed from the lowest bit up. 256 | (300 << 9) is 0x25900, which gives the
    // bytes 0x00, 0x59 and 0x02. The 3 before them is the length of the data sub-block, the 0
    // after them ends the data, and 0x3B is the trailer. Right after a clear code no entry as high
    // as 300 exists.
    const std::uint32_t codes = 256u | (300u << 9);
    for (const std::uint32_t byte : {3u, codes & 0xFF, (codes >> 8) & 0xFF, codes >> 16, 0u, 0x3Bu})
        undefinedCode.push_back(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(LoadMessage(undefinedCode), "Invalid LZW code");

    // Ten bytes before the code size is the start of the image descriptor, where the reader
    // expects the byte that introduces a block. 0x99 introduces none.
    Bytes unknownBlock(good.begin(), good.begin() + codeSizeAt - 10);
    unknownBlock.push_back(0x99);
    EXPECT_EQ(LoadMessage(unknownBlock), "Invalid block type");
}

TEST(GifImage, RefusesSizesBeyondTheBoundBeforeAllocating)
{
    // 65535 is the largest value a GIF size field can hold. Squared it is about 4.3 * 10^9 pixels,
    // sixteen times the bound of 2^28.
    GifSpec screen;
    screen.width = 65535;
    screen.height = 65535;
    screen.globalPalette = {kRed, kBlue};
    EXPECT_EQ(LoadMessage(BuildGif(screen)), "Image too large");

    // Within 2^28 pixels, but wider than any picture may be.
    GifSpec wide;
    wide.width = 32769;
    wide.height = 1;
    wide.globalPalette = {kRed, kBlue};
    EXPECT_EQ(LoadMessage(BuildGif(wide)), "Image too large");

    // A small screen with a frame that claims 65535 x 65535 pixels.
    GifSpec frame = ThreeByTwo();
    frame.frames[0].width = 65535;
    frame.frames[0].height = 65535;
    // Without indices the builder has no pixels to write for the claimed size, so the file stays
    // small and the refusal can come only from the descriptor.
    frame.frames[0].indices.clear();
    EXPECT_EQ(LoadMessage(BuildGif(frame)), "Image too large");
}

TEST(GifImage, FrameCountIsBounded)
{
    // Frames of one pixel cost nothing in area, so only their number bounds them.
    GifSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.globalPalette = {kRed, kBlue};
    // Exactly the limit must load; the single frame added further down must tip it over.
    spec.frames.assign(kMaxGifFrames, Frame(0, 0, 1, 1, {1}));
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_EQ(gif.FrameCount(), kMaxGifFrames);

    spec.frames.push_back(Frame(0, 0, 1, 1, {0}));
    EXPECT_EQ(LoadMessage(BuildGif(spec)), "Too many frames");
}

TEST(GifImage, ALongThinPictureWithinTheBoundLoads)
{
    GifSpec spec;
    // The largest width that loads: RefusesSizesBeyondTheBoundBeforeAllocating shows 32769 being
    // refused. The last pixel is checked because an error in the row length would show there
    // first.
    spec.width = 32768;
    spec.height = 1;
    spec.globalPalette = {kRed, kBlue};
    spec.frames.push_back(Frame(0, 0, 32768, 1, std::vector<std::uint8_t>(32768, 1)));
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_EQ(gif.Width(), 32768);
    EXPECT_EQ(gif.Frame().pixel(32767, 0), kBlue);
}

TEST(GifImage, TransparentPixelsShowTheBackground)
{
    GifSpec spec = ThreeByTwo();
    spec.frames[0].control = true;
    // Index 1 becomes the transparent one, and in this picture only pixel (1, 0) uses it. The
    // background shows through there, while its neighbour at (0, 0) stays red.
    spec.frames[0].transparent = 1;
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    const QImage drawn = DrawnOver(gif, qRgb(1, 2, 3));
    EXPECT_EQ(drawn.pixel(1, 0), qRgb(1, 2, 3));
    EXPECT_EQ(drawn.pixel(0, 0), kRed);
    EXPECT_EQ(qAlpha(gif.Frame().pixel(1, 0)), 0);
}

TEST(GifImage, FrameOutsideTheScreenIsCutOff)
{
    GifSpec spec = ThreeByTwo();
    // A 3 x 3 frame placed at (2, 1) on a 3 x 2 screen has just its first pixel on the screen.
    // That one is green and the other eight are blue, so a wrong offset or a wrapped row would
    // show.
    spec.frames[0] = Frame(2, 1, 3, 3, {1, 2, 2, 2, 2, 2, 2, 2, 2});
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_EQ(gif.Frame().pixel(2, 1), kGreen);
    EXPECT_EQ(qAlpha(gif.Frame().pixel(0, 0)), 0); // not covered by the frame
}

TEST(GifImage, InterlacedRowsLandInPlace)
{
    GifSpec spec;
    spec.width = 2;
    spec.height = 11;
    for (int i = 0; i < 11; ++i)
        spec.globalPalette.push_back(qRgb(i * 20, 0, 255 - i * 20));
    // Row r is filled with index r, so the colour read back names the row it came from. With 11
    // rows the file order is 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9, and each of the four
    // passes has at least one row.
    GifFrameSpec frame = Frame(0, 0, 2, 11, {});
    for (int row = 0; row < 11; ++row)
        frame.indices.insert(frame.indices.end(),
                             {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row)});
    frame.interlaced = true;
    spec.frames.push_back(frame);
    const Bytes bytes = BuildGif(spec);
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    for (int row = 0; row < 11; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(gif.Frame().pixel(1, row), spec.globalPalette[row]);
    }
    EXPECT_EQ(MaxChannelDifference(gif.Frame(), QtDecode(bytes)), 0);
}

TEST(GifImage, InterlaceRowMappingsAreInverse)
{
    // GifStreamRow takes a picture row to its place in the file and GifInterlacedRow takes it
    // back. For height 9, picture row 1 follows 0, 8, 4, 2 and 6, so it is stream row 5. The small
    // heights leave some passes empty, and 8 and 9 or 16 and 17 lie on either side of a new row in
    // the first pass.
    for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
        for (int row = 0; row < height; ++row) {
            SCOPED_TRACE(testing::Message() << height << " " << row);
            EXPECT_EQ(GifInterlacedRow(GifStreamRow(row, height, true), height), row);
        }
    }
}

TEST(GifImage, DataEndingEarlyLeavesTheRestUndrawn)
{
    GifSpec spec = ThreeByTwo();
    // Four pixels fill the row of three and the first pixel of the second row, so (1, 1) and (2,
    // 1) must stay transparent instead of taking some palette colour.
    spec.frames[0].indices = {2, 2, 2, 2}; // two pixels short
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_EQ(gif.Frame().pixel(0, 1), kBlue);
    EXPECT_EQ(qAlpha(gif.Frame().pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(gif.Frame().pixel(2, 1)), 0);
}

TEST(GifImage, NoColourTableDrawsBlack)
{
    GifSpec spec = ThreeByTwo();
    // The indices still run from 0 to 5 but have no colours to refer to.
    spec.globalPalette.clear();
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_EQ(gif.Frame().pixel(2, 0), qRgb(0, 0, 0));
}

TEST(GifImage, NoFramesIsEmptyAndDrawsNothing)
{
    GifSpec spec = ThreeByTwo();
    spec.frames.clear();
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    EXPECT_TRUE(gif.Empty());
    // Width and height still come from the screen descriptor although there is no frame, so the
    // target is 3 x 2 and (1, 1) lies inside it.
    EXPECT_EQ(DrawnOver(gif, kWhite).pixel(1, 1), kWhite);
}

TEST(GifImage, FailedLoadKeepsTheEarlierPicture)
{
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(ThreeByTwo()));
    // Size and pixels are both checked afterwards, because a load that replaced only one of them
    // before failing would leave a mixed picture.
    EXPECT_THROW(gif.LoadFromBytes(Bytes{'x'}), GIFException);
    EXPECT_EQ(gif.Width(), 3);
    EXPECT_EQ(gif.Frame().pixel(0, 0), kRed);
}

// Three frames on a 4 x 1 screen: frame 0 paints all red, frame 1 paints pixel
// 1 green, frame 2 paints pixel 2 blue.
GifSpec Animation(int disposalOfFrame1, int loopField)
{
    GifSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.globalPalette = {kRed, kGreen, kBlue, kWhite};
    spec.loopField = loopField;
    GifFrameSpec first = Frame(0, 0, 4, 1, {0, 0, 0, 0});
    GifFrameSpec second = Frame(1, 0, 1, 1, {1});
    GifFrameSpec third = Frame(2, 0, 1, 1, {2});
    first.control = second.control = third.control = true;
    // Delays are in hundredths of a second. The three values give FrameDelays one short, one
    // longer and one zero delay to check.
    first.delayCs = 5;
    second.delayCs = 7;
    third.delayCs = 0;
    second.disposal = disposalOfFrame1;
    spec.frames = {first, second, third};
    return spec;
}

TEST(GifImage, DisposalMethodsBetweenFrames)
{
    struct Case {
        int disposal;
        QRgb pixel1AfterFrame2; // pixel 1 once frame 1 is disposed and frame 2 drawn
    };
    const std::vector<Case> cases = {
        {0, kGreen},
        {1, kGreen},
        {2, 0},    // restored to the background: transparent
        {3, kRed}, // restored to what frame 0 left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposal);
        TGIFImage gif;
        gif.LoadFromBytes(BuildGif(Animation(c.disposal, 0)));
        ASSERT_EQ(gif.FrameCount(), 3);
        // A frame's disposal takes effect only when the next frame is drawn. After the first
        // Advance pixel 1 is therefore green for each disposal method, and the methods differ only
        // after the second.
        EXPECT_EQ(gif.Frame().pixel(1, 0), kRed);
        ASSERT_TRUE(gif.Advance());
        EXPECT_EQ(gif.Frame().pixel(1, 0), kGreen);
        ASSERT_TRUE(gif.Advance());
        EXPECT_EQ(gif.CurrentFrame(), 2);
        EXPECT_EQ(gif.Frame().pixel(1, 0), c.pixel1AfterFrame2);
        EXPECT_EQ(gif.Frame().pixel(2, 0), kBlue);
    }
}

TEST(GifImage, LoopFieldCountsRepeats)
{
    struct Case {
        int field;
        int plays; // 0: endless
    };
    // A field n above 0 means n repeats after the first play, so n + 1 plays: 65535 gives 65536,
    // which needs more than 16 bits. 0 is endless and -1 gives a single play.
    for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{1, 2}, Case{2, 3}, Case{65535, 65536}}) {
        SCOPED_TRACE(c.field);
        TGIFImage gif;
        gif.LoadFromBytes(BuildGif(Animation(0, c.field)));
        EXPECT_EQ(gif.LoopCount(), c.field);
        EXPECT_EQ(gif.Plays(), c.plays);
        if (c.plays == 0 || c.plays > 3)
            continue;
        int steps = 0;
        // The cap ends the loop if Advance never returns false. With field 2 there are 3 plays of
        // 3 frames, so 8 steps succeed; the next one fails and leaves the last frame showing.
        while (gif.Advance() && steps < 100)
            ++steps;
        // Each play shows 3 frames; the first frame is there from the start.
        EXPECT_EQ(steps, 3 * c.plays - 1);
        EXPECT_EQ(gif.CurrentFrame(), 2);
    }
}

TEST(GifImage, RestartClearsTheScreenBeforeTheFirstFrame)
{
    GifSpec spec = Animation(0, 0);
    // The first frame now covers pixel 0 only. In the other animation tests it paints the whole
    // row and would hide leftovers; here the green of frame 1 would still be at pixel 1 if the
    // restart did not clear the screen.
    spec.frames[0] = Frame(0, 0, 1, 1, {3});
    spec.frames[0].control = true;
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    gif.Advance();
    gif.Advance();
    ASSERT_TRUE(gif.Advance());
    EXPECT_EQ(gif.CurrentFrame(), 0);
    EXPECT_EQ(gif.Frame().pixel(0, 0), kWhite);
    EXPECT_EQ(qAlpha(gif.Frame().pixel(1, 0)), 0);
}

TEST(GifImage, FrameDelays)
{
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(Animation(0, 0)));
    EXPECT_EQ(gif.CurrentDelayMs(), 50);
    gif.Advance();
    EXPECT_EQ(gif.CurrentDelayMs(), 70);
    gif.Advance();
    // A zero delay is replaced by 100 ms, while the other two are just multiplied by ten.
    EXPECT_EQ(gif.CurrentDelayMs(), 100); // 0 in the file
}

TEST(GifImage, AnimationRunsFromTheEventLoopAfterTheFirstDraw)
{
    GifSpec spec = Animation(0, 0);
    // All frames get 20 ms, which also avoids the 100 ms that a zero delay on the third frame
    // would mean.
    for (auto& frame : spec.frames)
        frame.delayCs = 2;
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    int changes = 0;
    QObject::connect(&gif, &TGraphic::Changed, [&] { ++changes; });
    EXPECT_FALSE(gif.Animating());
    DrawnOver(gif, kWhite);
    EXPECT_TRUE(gif.Animating());
    QDeadlineTimer deadline(10000);
    // One play of three frames has two changes, so four are reached only if the animation wraps
    // round by itself. The deadline keeps a stalled animation from hanging the test run.
    while (changes < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(changes, 4);
    EXPECT_TRUE(gif.Animating()); // endless
}

TEST(GifImage, OneFrameIsNotAnimated)
{
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(ThreeByTwo()));
    DrawnOver(gif, kWhite);
    EXPECT_FALSE(gif.Animating());
    EXPECT_FALSE(gif.Advance());
}

TEST(GifImage, AnimationStopsAfterItsPlays)
{
    GifSpec spec = Animation(0, -1);
    for (auto& frame : spec.frames)
        frame.delayCs = 2;
    TGIFImage gif;
    gif.LoadFromBytes(BuildGif(spec));
    int changes = 0;
    QObject::connect(&gif, &TGraphic::Changed, [&] { ++changes; });
    DrawnOver(gif, kWhite);
    QDeadlineTimer deadline(10000);
    while (gif.Animating() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(gif.Animating());
    // Only the moves to frames 1 and 2 are signalled; neither the first frame nor the drawing of
    // it counts as a change.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(gif.CurrentFrame(), 2);
}

} // namespace

namespace {

// KELMARO_FIXTURES must be defined as a string literal, since it is joined with "/" at compile
// time. The tests check the bytes for emptiness first, so that their results are about the
// fixture's content.
Bytes Fixture(const char* name)
{
    return ReadFileBytes(std::string(KELMARO_FIXTURES "/") + name);
}

} // namespace

// A screen of 15163 x 15163 and the trailer right after the header: nothing
// to draw, so nothing is allocated for it.
TEST(GifImage, LargeScreenWithoutFramesLoadsEmptyAtOnce)
{
    // 15163 x 15163 is about 230 million pixels and still below 2^28, so the size bound does not
    // refuse this file.
    const Bytes bytes = Fixture("gif_large_screen_without_frames.gif");
    ASSERT_FALSE(bytes.empty());
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    EXPECT_TRUE(gif.Empty());
    EXPECT_EQ(gif.FrameCount(), 0);
    EXPECT_TRUE(gif.Frame().isNull());
    QImage target(4, 4, QImage::Format_RGB32);
    target.fill(kWhite);
    QPainter painter(&target);
    gif.Draw(painter, QRect(0, 0, 4, 4));
    EXPECT_EQ(target.pixel(0, 0), kWhite);
}

// A screen of 12334 x 14339 with two tiny frames: the screen image is made
// without a pass over it, and the animation clears only where frames drew.
TEST(GifImage, LargeScreenWithSmallFramesLoadsAndAnimates)
{
    const Bytes bytes = Fixture("gif_large_screen_small_frames.gif");
    ASSERT_FALSE(bytes.empty());
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    EXPECT_EQ(gif.Width(), 12334);
    EXPECT_EQ(gif.Height(), 14339);
    ASSERT_EQ(gif.FrameCount(), 2);
    EXPECT_EQ(gif.Frame().pixel(0, 0), 0u); // transparent: no frame drew there
    // At most two steps: to the second frame and, if the animation repeats, back to the first. The
    // second step also covers the clearing at a restart.
    for (int i = 0; i < gif.FrameCount() && gif.Advance(); ++i)
        EXPECT_EQ(gif.Frame().pixel(0, 0), 0u);
}

namespace {

// The screen after the first frame, worked out from the frame's indices:
// each pixel of the frame inside the screen, as far as `supplied` pixels go.
QImage ExpectedScreen(const GifSpec& spec, std::size_t supplied)
{
    // The format has to match that of the decoded screen, because comparing two QImages also
    // compares their formats.
    QImage screen(spec.width, spec.height, QImage::Format_ARGB32_Premultiplied);
    screen.fill(0);
    const GifFrameSpec& frame = spec.frames[0];
    for (std::size_t i = 0; i < std::min(supplied, frame.indices.size()); ++i) {
        // Pixels come in stream order; interlaced rows are stored pass by pass.
        const int streamRow = static_cast<int>(i) / frame.width;
        const int row = frame.interlaced ? GifInterlacedRow(streamRow, frame.height) : streamRow;
        const int x = frame.left + static_cast<int>(i) % frame.width;
        const int y = frame.top + row;
        // The file position i decides which row is reached, but the indices are stored in picture
        // order, so the lookup uses the picture row. When the data is cut, this leaves the right
        // rows of an interlaced frame empty: the later passes, not the bottom.
        const std::uint8_t index =
            frame.indices[static_cast<std::size_t>(row * frame.width) + i % frame.width];
        if (x < spec.width && y < spec.height)
            screen.setPixel(x, y, spec.globalPalette[index]);
    }
    return screen;
}

} // namespace

// Real encoders write codes for long strings: those that land outside the
// screen are skipped without being expanded, and decoding ends after the last
// row on the screen. The screen must show what the indices say in each case.
TEST(GifImage, CompressedFramesPartlyOutsideTheScreen)
{
    struct Case {
        const char* name;
        int left, top, width, height;
        bool interlaced;
        std::size_t cutCodes;
    };
    // The screen is 64 x 48. At left 50 only 14 of 300 columns are visible, at top 40 only 8 of
    // 300 rows, and at left 70 nothing is. In the interlaced cases the visible rows are spread
    // over the passes, so decoding cannot stop at the first row below the screen.
    const Case cases[] = {
        {"inside", 3, 2, 40, 30, false, 0},
        {"beyond the right edge", 50, 1, 300, 20, false, 0},
        {"beyond the bottom edge", 0, 40, 20, 300, false, 0},
        {"beyond both, interlaced", 45, 35, 200, 100, true, 0},
        {"data cut off", 50, 1, 300, 20, false, 40},
        {"interlaced, data cut off", 10, 20, 70, 90, true, 60},
        {"outside the screen", 70, 2, 10, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec spec;
        spec.width = 64;
        spec.height = 48;
        for (int i = 0; i < 16; ++i)
            spec.globalPalette.push_back(qRgb(i * 16, 255 - i * 16, (i * 77) & 0xFF));
        GifFrameSpec frame = Frame(c.left, c.top, c.width, c.height, {});
        // Long runs, so strings grow long, and short varied stretches.
        for (int i = 0; i < c.width * c.height; ++i)
            frame.indices.push_back(
                static_cast<std::uint8_t>((i / 37) % 3 == 0 ? (i * 7 / 5) % 16 : (i / 91) % 16));
        frame.interlaced = c.interlaced;
        frame.compressed = true;
        frame.cutCodes = c.cutCodes;
        spec.frames.push_back(frame);
        const Bytes bytes = BuildGif(spec);
        TGIFImage gif;
        gif.LoadFromBytes(bytes);
        std::size_t supplied = frame.indices.size();
        if (c.cutCodes > 0) {
            // What the data supplies, from a plain decoder of the same bytes.
            const GifFile file = DecodeGif(bytes);
            supplied = static_cast<std::size_t>(file.frames[0].pixelCount);
            // Makes sure the cut really took pixels away; otherwise the case would repeat the
            // uncut one.
            EXPECT_LT(supplied, frame.indices.size());
        }
        EXPECT_EQ(gif.Frame(), ExpectedScreen(spec, supplied));
    }
}

// 8,192 frames covering a 2,048 x 2,048 screen with ten pixels of data each:
// no frame keeps pixels, and clearing or restoring touches only where frames
// drew, so loading and a whole round of the animation are quick.
TEST(GifImage, ManyLargeFramesWithLittleData)
{
    for (int disposal : {2, 3}) {
        SCOPED_TRACE(disposal);
        GifSpec spec;
        spec.width = 2048;
        spec.height = 2048;
        spec.globalPalette = {kRed, kBlue};
        GifFrameSpec frame = Frame(0, 0, 2048, 2048, std::vector<std::uint8_t>(10, 1));
        frame.control = true;
        frame.disposal = disposal;
        frame.compressed = true;
        // At one byte per pixel, 8,192 frames of 2,048 x 2,048 would need 32 GiB if each kept its
        // pixels. Frame 1 alone is red, so that the first step is visible.
        spec.frames.assign(kMaxGifFrames, frame);
        spec.frames[1].indices.assign(10, 0);
        TGIFImage gif;
        gif.LoadFromBytes(BuildGif(spec));
        ASSERT_EQ(gif.FrameCount(), kMaxGifFrames);
        EXPECT_EQ(gif.Frame().pixel(9, 0), kBlue);
        ASSERT_TRUE(gif.Advance());
        EXPECT_EQ(gif.Frame().pixel(9, 0), kRed);
        int steps = 1;
        // Counting starts at 1 for the step already taken to frame 1 and stops on the return to
        // frame 0, which gives one step for each frame but the first. Pixel 10 lies just past the
        // ten supplied pixels and must never have been touched.
        while (gif.Advance() && gif.CurrentFrame() != 0)
            ++steps;
        EXPECT_EQ(steps, kMaxGifFrames - 1);
        EXPECT_EQ(gif.Frame().pixel(9, 0), kBlue);
        EXPECT_EQ(qAlpha(gif.Frame().pixel(10, 0)), 0);
    }
}

// A frame of 16,384 x 16,384 pixels with ten bytes of data: the screen image
// is paid for only where the data drew. An extension cut off inside its
// block is an early end of the data.
TEST(GifImage, CraftedFilesLoadOrFail)
{
    const Bytes large = Fixture("gif_large_frame_short.gif");
    ASSERT_FALSE(large.empty());
    TGIFImage gif;
    gif.LoadFromBytes(large);
    // 16,384 x 16,384 is exactly 2^28 pixels, so the size is still within the bound.
    EXPECT_EQ(gif.Width(), 16384);
    EXPECT_EQ(gif.Frame().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(gif.Frame().pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(gif.Frame().pixel(16, 0), 0u);

    EXPECT_EQ(LoadMessage(Fixture("gif_extension_cut.gif")), "Premature end of data");
}
