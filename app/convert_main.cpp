// kelmaro-convert IN OUT.bmp: loads any picture the program shows (chosen by
// its extension, as "Bild laden" does) and writes it as a 24-bit BMP file,
// drawn at its natural size over white: a GIF as its first frame, an icon as
// the entry shown at 32 x 32. Exit 0 on success, 1 when loading, drawing or
// writing fails (the message on stderr), 2 for a wrong command line.

#include "engine/exceptions.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"
#include "pictures/tbitmap.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <exception>

namespace {

constexpr const char* kUsage =
    "usage: kelmaro-convert IN OUT.bmp\n"
    "Loads a picture (bmp, ico, wmf, emf, jpg, jpeg, gif) and writes it as a 24-bit BMP.\n";

constexpr const char* kOptions = "\n"
                                 "  -h, --help   show this text.\n";

int Convert(const QString& input, const QString& output)
{
    RegisterPictureFormats();
    TPicture picture;
    picture.LoadFromFile(input);
    TGraphic* graphic = picture.Graphic();

    TBitmap empty;
    std::unique_ptr<TBitmap> bitmap;
    if (graphic->Width() > 0 && graphic->Height() > 0) {
        bitmap = TBitmap::Create(graphic->Width(), graphic->Height(), 24);
        QImage canvas(graphic->Width(), graphic->Height(), QImage::Format_RGB32);
        if (canvas.isNull())
            throw EInvalidGraphic("Bitmap ist ungültig");
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        graphic->Draw(painter, canvas.rect());
        painter.end();
        bitmap->CopyRect(canvas, canvas.rect());
    }
    // A picture without pixels (an empty JPEG file) gives an empty BMP file.
    (bitmap ? *bitmap : empty).SaveToFile(output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
