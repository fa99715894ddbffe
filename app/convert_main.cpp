// kelmaro-convert IN OUT.bmp: loads any picture the program shows (chosen by
// its extension, as "Bild laden" does) and writes it as a 24-bit BMP file,
// drawn at its natural size over white: a GIF as its first frame, an icon as
// the entry shown at 32 x 32. Exit 0 on success, 1 when loading, drawing or
// writing fails (the message on stderr), 2 for a wrong command line.

#include "codecs/bmpfile.h"
#include "engine/exceptions.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: kelmaro-convert IN OUT.bmp\n"
    "Loads a picture (bmp, ico, wmf, emf, jpg, jpeg, gif) and writes it as a 24-bit BMP.\n";

constexpr const char* kOptions = "\n"
                                 "  -h, --help   show this text.\n";

// The picture is drawn in bands of rows of at most this many bytes (as
// 32-bit pixels) and each band written at once: a large picture is never held
// a second time in full.
constexpr qsizetype kBandBytes = qsizetype{32} << 20;

int Convert(const QString& input, const QString& output)
{
    RegisterPictureFormats();
    TPicture picture;
    picture.LoadFromFile(input);
    TGraphic* graphic = picture.Graphic();

    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError("Datei " + output.toStdString() + " kann nicht erstellt werden");
    const auto write = [&file](const std::uint8_t* data, std::size_t size) {
        const auto length = static_cast<qint64>(size);
        if (file.write(reinterpret_cast<const char*>(data), length) != length)
            throw EWriteError();
    };
    // A picture without pixels (an empty JPEG file) gives an empty BMP file.
    const int width = graphic->Width();
    const int height = graphic->Height();
    if (width > 0 && height > 0) {
        BmpBitmap layout; // the file's description only; the rows follow band by band
        layout.width = width;
        layout.height = height;
        layout.bitsPerPixel = 24;
        const std::vector<std::uint8_t> header = EncodeBmpHeader(layout);
        write(header.data(), header.size());

        const int bandRows =
            static_cast<int>(std::clamp<qsizetype>(kBandBytes / (4 * qsizetype{width}), 1, height));
        QImage band(width, bandRows, QImage::Format_RGB32);
        if (band.isNull())
            throw EInvalidGraphic("Bitmap ist ungültig");
        std::vector<std::uint8_t> row(layout.Stride(), 0);
        // The file stores the bottom row first: bands from the bottom up,
        // each written from its last row up.
        for (int bottom = height; bottom > 0; bottom -= bandRows) {
            const int top = std::max(0, bottom - bandRows);
            band.fill(Qt::white);
            QPainter painter(&band);
            painter.translate(0, -top);
            graphic->Draw(painter, QRect(0, 0, width, height));
            painter.end();
            for (int y = bottom - 1; y >= top; --y) {
                const auto* line = reinterpret_cast<const QRgb*>(band.constScanLine(y - top));
                for (int x = 0; x < width; ++x) {
                    row[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qBlue(line[x]));
                    row[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
                    row[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(qRed(line[x]));
                }
                write(row.data(), row.size());
            }
        }
    }
    if (!file.commit())
        throw EWriteError();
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
    try {
        return Convert(arguments[1], arguments[2]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
