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

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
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

// The picture is drawn in bands of rows of at most this many bytes (as
// 32-bit pixels) and each band written at once: a large picture is never held
// a second time in full.
constexpr qsizetype kBandBytes = qsizetype{32} << 20;

// Writes the picture drawn at its natural size over white; a picture without
// pixels (an empty JPEG file) gives an empty file.
int Convert(const QString& input, const QString& output, ImageFileType type)
{
    RegisterPictureFormats();
    TPicture picture;
    picture.LoadFromFile(input);
    TGraphic& graphic = *picture.Graphic();
    const int width = std::max(graphic.Width(), 0);
    const int height = std::max(graphic.Height(), 0);

    RgbFileWriter file(output.toStdString(), type, width, height);
    if (width > 0 && height > 0) {
        const int bandRows =
            static_cast<int>(std::clamp<qsizetype>(kBandBytes / (4 * qsizetype{width}), 1, height));
        QImage band(width, bandRows, QImage::Format_RGB32);
        if (band.isNull())
            throw EInvalidGraphic("Bitmap ist ungültig");
        for (int top = 0; top < height; top += bandRows) {
            band.fill(Qt::white);
            QPainter painter(&band);
            painter.translate(0, -top);
            graphic.Draw(painter, QRect(0, 0, width, height));
            painter.end();
            // Rows of 0xFFRRGGBB; the writer ignores the top byte.
            for (int y = top; y < std::min(top + bandRows, height); ++y)
                file.WriteRow({reinterpret_cast<const std::uint32_t*>(band.constScanLine(y - top)),
                               static_cast<std::size_t>(width)});
        }
    }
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
