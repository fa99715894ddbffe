// Cost of showing one picture file in the main window, the way a person does
// it: the open dialog's preview panel loads and paints the selected file,
// then "Bild laden" loads it into the picture layer and the window paints.
// Prints the time of each step and the outcome; peak memory is measured from
// outside (scripts/reader_costs.py runs this under /usr/bin/time -v).
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/test/bench/picture_load_uibench FILE
// (or under X: xvfb-run build/test/bench/picture_load_uibench FILE). Exit 0
// when the picture loaded, 1 when it failed (its message on stderr).

#include "dialogs/picturedialog.h"
#include "dialogs/picturepreview.h"
#include "pictures/picture_formats.h"
#include "ui/tform1.h"
#include "widgets/application.h"
#include "widgets/image.h"
#include "widgets/speedbutton.h"

#include <QApplication>
#include <QFileDialog>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: picture_load_uibench FILE\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QApplication qtApplication(argc, argv);
    RegisterPictureFormats();
    TApplication app;
    QStringList errors;
    app.SetErrorBoxHook([&errors](const QString&, const QString& text) { errors << text; });
    TForm1* form = app.CreateForm<TForm1>();
    form->showMaximized();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    double previewSeconds = 0;
    form->OpenPictureDialog1->SetExecuteHook([&](TPictureDialog& dialog) -> std::optional<QString> {
        // The dialog as Execute shows it; its preview follows the selection.
        const Clock::time_point start = Clock::now();
        QFileDialog* shown = dialog.CreateDialog(form);
        TPicturePreview* preview = TPictureDialog::PreviewOf(shown);
        preview->resize(TPicturePreview::kPanelWidth, 300);
        preview->ShowFile(path);
        preview->grab();
        previewSeconds = Seconds(start);
        delete shown;
        return path;
    });

    const Clock::time_point start = Clock::now();
    Guarded([form] { form->SpeedButton2Click(form->SpeedButton2); });
    form->grab();
    QCoreApplication::processEvents();
    const double total = Seconds(start);
    std::printf("preview %.2f s, load and paint %.2f s\n", previewSeconds, total - previewSeconds);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(errors.last()));
        return 1;
    }
    return 0;
}
