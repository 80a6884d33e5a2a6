/*
 * Shows a message in a modal box whose exec runs a nested event loop, so other handlers can run
 * before showMessageBox returns.
 */
#include "platform/messagebox.h"

#include <QMessageBox>

namespace platform {

void showMessageBox(QWidget* parent, MessageIcon icon, const QString& text)
{
    const auto qtIcon =
        icon == MessageIcon::warning ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(qtIcon, QString(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // the texts are never markup
    box.exec();
}

} // namespace platform
