#include "window/program.h"

#include <QApplication>

#include "window/designfonts.h"
#include "window/form1.h"

int runProgram(int argc, char* argv[], const std::function<void(Form1&)>& beforeShow)
{
    loadFontsAhead();
    QApplication app(argc, argv);
    applicationMadeForFonts();
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOREL_VERSION_TEXT));
    // Lets Wayland and X11 shells match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTOREL_APP_ID));

    Form1 window;
    QApplication::setWindowIcon(window.windowIcon());
    if (beforeShow)
        beforeShow(window);
    window.show();
    return QApplication::exec();
}
