/*
 * Adjusts a built window's menu key and label colours.
 */
#include "window/integration.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

void openMenuOnF10(QMainWindow& window, QMenu& menu)
{
    // The window owns the shortcut; the menu, captured by reference, must outlive it.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    QObject::connect(key, &QShortcut::activated, &window,
                     [&window, &menu] { window.menuBar()->setActiveAction(menu.menuAction()); });
}

void keepTextDark(const QList<QLabel*>& labels)
{
    for (QLabel* label : labels) {
        QPalette palette = label->palette();
        // Sets black for all colour groups, disabled included; other roles stay.
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
}
