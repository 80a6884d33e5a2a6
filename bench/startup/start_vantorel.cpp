// Vantorel as window/main.cpp starts it, with the first-paint probe.

#include <QApplication>

#include "firstpaint.h"
#include "window/form1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTOREL_APP_ID));

    Form1 window;
    QApplication::setWindowIcon(window.windowIcon());
    FirstPaint probe(window);
    window.show();
    return QApplication::exec();
}
