// Program entry: the application object, the main window and the About
// dialog (both hidden until the loop starts), the event loop.

#include "pictures/picture_formats.h"
#include "ui/aboutbox.h"
#include "ui/tform1.h"
#include "widgets/application.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("kelmaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    TApplication application;
    RegisterPictureFormats();
    Form1 = application.CreateForm<TForm1>();
    AboutBox = application.CreateForm<TAboutBox>();
    Form1->showAboutBox = [] {
        if (AboutBox)
            AboutBox->ShowModal();
    };
    QApplication::setWindowIcon(Form1->windowIcon());
    return application.Run();
}
