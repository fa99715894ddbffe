// Program entry: the application object, the main window and the About
// dialog (both hidden until the loop starts), the event loop.
//
// The program takes no command-line arguments and acts on none: Qt is handed
// the program's name alone (its own options such as -reverse or -style would
// otherwise change the windows), plus the X visual to use where the screen's
// default one cannot be painted in (widgets/xvisual.h).

#include "app/kelmaro_display.h"
#include "pictures/picture_formats.h"
#include "ui/aboutbox.h"
#include "ui/tform1.h"
#include "widgets/application.h"
#include "widgets/xvisual.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <vector>

int main(int, char** argv)
{
    XVisualChoice visual = ChooseXVisual();
    // Asked while the visual's probe holds the display open: an X server
    // without other clients resets when this check's own connection closes.
    if (!GraphicalDisplayReachable())
        return 1;
    if (!visual.paintable) {
        std::fputs("kelmaro: Der Bildschirm bietet keine Farbtiefe, in der das Programm zeichnen kann "
                   "(weder Echtfarben mit 15 bis 32 Bit noch 8 Bit Graustufen).\n",
                   stderr);
        return 1;
    }
    std::vector<QByteArray> arguments{QByteArray(argv[0])};
    for (const QString& argument : visual.PlatformArguments())
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> qtArgv;
    for (QByteArray& argument : arguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(arguments.size());

    QApplication qtApplication(qtArgc, qtArgv.data());
    QGuiApplication::setDesktopFileName(QStringLiteral("kelmaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    UseXVisual(visual);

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
