#include "dialogs/picturepreview.h"

#include "dialogs/previewwindow.h"
#include "pictures/gifimage.h"
#include "support/picture_builders.h"
#include "widgets/speedbutton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A larger picture takes the full width when it is wider than tall, else the
// full height, whatever the area's shape; what does not fit is cut off.
TEST(PicturePreviewPlacement, FitsCentredLargerScaledToTheTopLeft)
{
    struct Case {
        QSize picture, area;
        QRect expected;
    };
    const Case cases[] = {
        {{10, 6}, {100, 50}, {45, 22, 10, 6}},        // fits: centred, natural size
        {{100, 50}, {100, 50}, {0, 0, 100, 50}},      // exactly the area
        {{11, 7}, {100, 50}, {44, 21, 11, 7}},        // odd remainder rounds down
        {{200, 100}, {100, 100}, {0, 0, 100, 50}},    // wider than tall: full width
        {{100, 200}, {100, 100}, {0, 0, 50, 100}},    // taller: full height
        {{200, 200}, {100, 150}, {0, 0, 150, 150}},   // square: full height, cut at the right
        {{300, 290}, {200, 100}, {0, 0, 200, 193}},   // wide in a wider area: full width, cut below
        {{101, 10}, {100, 50}, {0, 0, 100, 9}},       // one pixel too wide
        {{2013, 2241}, {153, 196}, {0, 0, 176, 196}}, // tall photograph: full height
        {{520, 668}, {153, 196}, {0, 0, 152, 196}},   // taller than wide: full height
        {{10, 60}, {100, 50}, {0, 0, 8, 50}},         // too tall only
        {{1000, 1}, {100, 50}, {0, 0, 100, 1}},       // a line keeps one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " in "
                                        << c.area.width() << "x" << c.area.height());
        EXPECT_EQ(TPicturePreview::PlacePicture(c.picture, c.area), c.expected);
    }
}

// Rows of the table of formats this folder's readers serve.
void EnsureGifFormat()
{
    // The table outlives a single test and SetUp calls this each time, so an existing entry must
    // end the search to avoid duplicates.
    for (const FileFormat& format : FileFormats())
        if (format.extension == "gif")
            return;
    RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
}

// 3 x 2 pixels: red, blue, red over blue, red, blue.
Bytes SmallGif()
{
    GifSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.globalPalette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    GifFrameSpec frame;
    frame.width = 3;
    frame.height = 2;
    // Indices run row by row: 0 1 0 is the upper row, 1 0 1 the lower.
    frame.indices = {0, 1, 0, 1, 0, 1};
    spec.frames.push_back(frame);
    return BuildGif(spec);
}

class PicturePreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        EnsureGifFormat();
        preview.resize(TPicturePreview::kPanelWidth, 160);
        preview.show();
        // The tests grab pixels and send mouse events, so the panel has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    }
    QString Write(const QString& name, const Bytes& bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a path. The file is closed by its destructor on return, so callers find the bytes
        // written.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    // Label, button and picture have to agree; checking one alone would miss a preview that was
    // cleared halfway.
    void ExpectEmpty()
    {
        EXPECT_EQ(preview.LabelText(), QStringLiteral("Bild:"));
        EXPECT_FALSE(preview.PreviewEnabled());
        EXPECT_EQ(preview.Picture().Graphic(), nullptr);
    }
    // The area's inner part as shown.
    QImage Area()
    {
        // Grabbing the contents rectangle leaves out the frame, so (0, 0) is the first inner
        // pixel. RGB32 makes pixels opaque, which lets them compare equal to qRgb values.
        return preview.Area()
            ->grab(preview.Area()->contentsRect())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir folder;
    TPicturePreview preview;
};

TEST_F(PicturePreviewTest, GoodFileShowsItsSizeEnablesTheButtonAndIsDrawnCentred)
{
    const QString path = Write("klein.gif", SmallGif());
    preview.ShowFile(path);
    EXPECT_EQ(preview.LabelText(), QStringLiteral("Bild: (3x2)"));
    EXPECT_TRUE(preview.PreviewEnabled());
    EXPECT_EQ(preview.PreviewButton()->Hint(), QStringLiteral("Vorschau"));

    const QImage shown = Area();
    // Computed from the grabbed size, so the test does not depend on the panel's layout. The pixel
    // offsets below assume that 3 x 2 fits and is drawn unscaled.
    const QRect placed = TPicturePreview::PlacePicture(QSize(3, 2), shown.size());
    EXPECT_EQ(shown.pixel(placed.topLeft()), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(placed.topLeft() + QPoint(1, 0)), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(placed.topLeft() + QPoint(0, 1)), qRgb(0, 0, 255));
}

TEST_F(PicturePreviewTest, BadFileFolderMissingNameAndUnknownExtensionEmptyThePreview)
{
    const QString good = Write("gut.gif", SmallGif());
    // A valid signature followed by a single byte, so the reader recognises the format and then
    // runs out of data.
    const QString bad = Write("kaputt.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1});
    // The content is a good GIF; the unregistered extension alone must keep it from being shown.
    const QString png = Write("bild.png", SmallGif());
    QDir(folder.path()).mkdir("ordner.gif");
    const QString cases[] = {bad, QDir(folder.path()).filePath("ordner.gif"),
                             QDir(folder.path()).filePath("fehlt.gif"), png, QString()};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        // Loading the good file before each case makes the empty state a result of the path under
        // test.
        preview.ShowFile(good);
        ASSERT_TRUE(preview.PreviewEnabled());
        preview.ShowFile(path);
        ExpectEmpty();
    }
}

// A pipe that a writer holds open never ends: it is not read at all.
TEST_F(PicturePreviewTest, PipeIsNotReadAndTheWindowGoesOn)
{
    const QString pipe = QDir(folder.path()).filePath("pipe.gif");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int writer = open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    preview.ShowFile(Write("gut.gif", SmallGif()));
    ASSERT_TRUE(preview.PreviewEnabled());
    preview.ShowFile(pipe);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !preview.Reading(); }, 10000));
    ExpectEmpty();
    close(writer);
}

// A read that does not end is given up while the window handles its events.
TEST_F(PicturePreviewTest, ReadThatDoesNotEndIsGivenUpWithoutStoppingTheWindow)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    const QString path = Write("langsam.gif", SmallGif());
    TPicturePreview::SetFileReadHook([gate](const QString& name) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return ReadRegularFile(name);
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    preview.ShowFile(path); // returns while the read waits
    EXPECT_TRUE(preview.Reading());
    ExpectEmpty();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !preview.Reading(); }, 20000));
    EXPECT_GT(ticks, 0); // events were handled meanwhile
    ExpectEmpty();
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    QTest::qWait(50);
    ExpectEmpty(); // the late end is not heeded
    TPicturePreview::SetFileReadHook({});
    preview.ShowFile(path);
    EXPECT_TRUE(preview.PreviewEnabled());
}

TEST_F(PicturePreviewTest, EmptyPreviewShowsLeerInTheMiddle)
{
    ExpectEmpty();
    const QImage shown = Area();
    // The corner serves as background colour, since the text is expected well away from it.
    const QRgb background = shown.pixel(0, 0);
    // Text pixels only in the middle band of the area, none at its edges.
    int middle = 0, edges = 0;
    // A differing pixel counts as middle within 9 rows and 29 columns of the centre, and as edge
    // elsewhere. The conditional expression picks the counter that is incremented.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != background)
                (std::abs(y - shown.height() / 2) < 10 && std::abs(x - shown.width() / 2) < 30 ? middle
                                                                                               : edges)++;
    EXPECT_GT(middle, 0);
    EXPECT_EQ(edges, 0);
}

// Waits for the modal "Vorschau" window, checks it and closes it with Esc.
struct PreviewWindowProbe {
    // Stays false if no preview window came up; the values below are filled in together with it.
    bool seen = false;
    QString title;
    Qt::WindowFlags flags;
    QSize pictureArea;
    QSize client;
    bool closedByEsc = false;
    // Must be called before the click, whose handler does not return until the window closes. The
    // timer then fires inside the window's own event loop. The probe has to outlive it, as the
    // callback uses this.
    void Arm()
    {
        QTimer::singleShot(20, [this] { Poll(); });
    }
    void Poll()
    {
        auto* window = qobject_cast<TPreviewWindow*>(QApplication::activeModalWidget());
        // The cast is null both when nothing is modal and when another kind of window is, so
        // polling goes on in either case.
        if (!window) {
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        // The values are copied while the window is open, because the test looks at them after it
        // has closed.
        seen = true;
        title = window->windowTitle();
        flags = window->windowFlags();
        pictureArea = window->PictureRect().size();
        client = window->size();
        // keyClick delivers the key before it returns, so visibility can be checked straight away.
        QTest::keyClick(window, Qt::Key_Escape);
        closedByEsc = !window->isVisible();
        if (!closedByEsc)
            window->reject(); // never leave the test waiting in a modal loop
    }
};

TEST_F(PicturePreviewTest, ButtonAndDoubleClickOpenTheModalPreviewWindowAtThePicturesSize)
{
    preview.ShowFile(Write("klein.gif", SmallGif()));
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "button" : "double click");
        // A new probe for each way, so that results of the button run cannot pass for the double
        // click.
        PreviewWindowProbe probe;
        probe.Arm();
        if (way == 0)
            QTest::mouseClick(preview.PreviewButton(), Qt::LeftButton);
        else
            QTest::mouseDClick(preview.Area(), Qt::LeftButton);
        EXPECT_TRUE(probe.seen);
        EXPECT_EQ(probe.title, QStringLiteral("Vorschau"));
        // The mask leaves the window type and drops hint bits such as those for title bar and
        // buttons.
        EXPECT_EQ(probe.flags & Qt::WindowType_Mask, Qt::Tool);
        // Panel border 1 and border width 5 on each side around the picture.
        EXPECT_EQ(probe.pictureArea, QSize(3, 2));
        // Six pixels on each side: 3 + 12 = 15 and 2 + 12 = 14.
        EXPECT_EQ(probe.client, QSize(15, 14));
        EXPECT_TRUE(probe.closedByEsc);
    }
}

// A picture larger than the screen is scaled evenly to fit it, so that its
// proportions survive the stretch over the panel.
TEST(PreviewWindow, PictureLargerThanTheScreenKeepsItsProportions)
{
    struct Case {
        QSize picture, room, client;
    };
    const Case cases[] = {
        {{3, 2}, {1008, 728}, {15, 14}},          // natural size and the insets
        {{996, 716}, {1008, 728}, {1008, 728}},   // exactly the room
        {{2013, 2241}, {1008, 728}, {655, 728}},  // tall: limited by the height
        {{4000, 1000}, {1008, 728}, {1008, 261}}, // wide: limited by the width
        {{997, 10}, {1008, 728}, {1008, 21}},     // one pixel too wide
        {{100000, 1}, {1008, 728}, {1008, 13}},   // a line keeps one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        const QSize client = TPreviewWindow::ClientSizeFor(c.picture, c.room);
        EXPECT_EQ(client, c.client);
        const QSize shown = client - QSize(12, 12);
        if (shown != c.picture) { // scaled: both sides by nearly the same factor
            EXPECT_NEAR(double(shown.width()) / c.picture.width(),
                        double(shown.height()) / c.picture.height(),
                        1.0 / std::min(shown.width(), shown.height()));
        }
    }
}

TEST(PreviewWindow, StretchesThePictureOverThePanelInsideItsBorder)
{
    const Bytes bytes = SmallGif();
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    TPreviewWindow window(&gif);
    // The client area is 42 x 32; without 6 pixels on each side, 30 x 20 remain for 3 x 2 pixels.
    window.resize(6 * 2 + 30, 6 * 2 + 20); // the picture stretched tenfold
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(window.PictureRect(), QRect(6, 6, 30, 20));
    EXPECT_EQ(shown.pixel(6, 6), qRgb(255, 0, 0));
    // Each source pixel covers ten columns, so x = 16 is the first column of the second, blue one.
    // The last check hits the lower right source pixel.
    EXPECT_EQ(shown.pixel(6 + 10, 6), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(6 + 29, 6 + 19), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(3, 3),
              shown.pixel(window.width() - 3, window.height() - 3)); // window-coloured border width

    // Without a picture there is no size to derive, so the default applies.
    TPreviewWindow empty(nullptr);
    EXPECT_EQ(empty.size(), TPreviewWindow::kDefaultClientSize);
}

} // namespace
