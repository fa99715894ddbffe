// kelmaro-convert IN OUT: loads any picture the program shows (chosen by its
// extension, as "Bild laden" does) and writes it, drawn at its natural size
// over white (a GIF as its first frame, an icon as the entry shown at 32 x
// 32), as a 24-bit BMP file or an 8-bit RGB PNG file, chosen by the extension
// of OUT. Exit 0 on success, 1 when loading, drawing or writing fails (the
// message on stderr), 2 for a wrong command line.

#include "codecs/imagefiletype.h"
#include "codecs/rgbfilewriter.h"
#include "engine/exceptions.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"
#include "pictures/tbitmap.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: kelmaro-convert IN OUT.bmp|OUT.png\n"
    "Loads a picture (bmp, ico, wmf, emf, jpg, jpeg, gif) and writes it as a 24-bit BMP\n"
    "or an 8-bit RGB PNG file, as the extension of OUT says (in any case).\n";

constexpr const char* kOptions = "\n"
                                 "  -h, --help   show this text.\n";

// The picture at its natural size over white; a null image for a picture
// without pixels.
QImage DrawOverWhite(TGraphic& graphic)
{
    if (graphic.Width() <= 0 || graphic.Height() <= 0)
        return {};
    QImage canvas(graphic.Width(), graphic.Height(), QImage::Format_RGB32);
    if (canvas.isNull())
        throw EInvalidGraphic("Bitmap ist ungültig");
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    graphic.Draw(painter, canvas.rect());
    painter.end();
    return canvas;
}

// A picture without pixels (an empty JPEG file) gives an empty file.
int Convert(const QString& input, const QString& output, ImageFileType type)
{
    RegisterPictureFormats();
    TPicture picture;
    picture.LoadFromFile(input);
    const QImage canvas = DrawOverWhite(*picture.Graphic());

    if (type == ImageFileType::Bmp) {
        TBitmap empty;
        std::unique_ptr<TBitmap> bitmap;
        if (!canvas.isNull()) {
            bitmap = TBitmap::Create(canvas.width(), canvas.height(), 24);
            bitmap->CopyRect(canvas, canvas.rect());
        }
        (bitmap ? *bitmap : empty).SaveToFile(output);
        return 0;
    }
    // Rows of 0xFFRRGGBB; the writer ignores the top byte.
    RgbFileWriter file(output.toStdString(), type, canvas.width(), canvas.height());
    for (int y = 0; y < canvas.height(); ++y)
        file.WriteRow({reinterpret_cast<const std::uint32_t*>(canvas.constScanLine(y)),
                       static_cast<std::size_t>(canvas.width())});
    file.Finish();
    return 0;
}

// Qt's platform setup looks at the desktop session (runtime folder, portals,
// themes) and warns about what it misses, e.g. "XDG_RUNTIME_DIR not set" when
// started outside a session. Drawing offscreen uses none of it, so the
// messages of a setup that succeeds are dropped; when it fails, they are
// shown before Qt's own report of the failure. Messages while converting are
// shown as always.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex g_setupMutex;
std::vector<HeldMessage> g_setupMessages;
QtMessageHandler g_defaultHandler = nullptr;

void HoldSetupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::lock_guard lock(g_setupMutex);
    if (type != QtCriticalMsg && type != QtFatalMsg) {
        g_setupMessages.push_back(
            {type, context.file, context.line, context.function, context.category, message});
        return;
    }
    for (const HeldMessage& held : g_setupMessages) {
        const QMessageLogContext heldContext(held.file.constData(), held.line, held.function.constData(),
                                             held.category.constData());
        g_defaultHandler(held.type, heldContext, held.text);
    }
    g_setupMessages.clear();
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts and painting need a Qt platform, but no screen: without a choice
    // of the caller the tool draws offscreen, also where no display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultHandler = qInstallMessageHandler(HoldSetupMessage);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(g_defaultHandler);
    {
        const std::lock_guard lock(g_setupMutex);
        g_setupMessages.clear();
    }
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kOptions, stdout);
        return 0;
    }
    if (arguments.size() != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::optional<ImageFileType> type = ImageFileTypeOf(arguments[2].toStdString());
    if (!type) {
        std::fprintf(stderr, "kelmaro-convert: OUT must be a file name ending in .bmp or .png, not '%s'\n",
                     arguments[2].toLocal8Bit().constData());
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        return Convert(arguments[1], arguments[2], *type);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
