// The yardstick: a plain Qt main window of Vantorel's client size, with the
// same menu bar and nothing else.

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "firstpaint.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QMainWindow window;
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Look for updates"));
    help->addAction(QStringLiteral("Developers next app"));
    auto* client = new QWidget(&window);
    client->setFixedSize(714, 541);
    window.setCentralWidget(client);

    FirstPaint probe(window);
    window.show();
    return QApplication::exec();
}
