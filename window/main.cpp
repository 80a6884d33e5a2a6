#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    // Lets Wayland and X11 shells match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTOREL_APP_ID));

    Form1 window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return QApplication::exec();
}
