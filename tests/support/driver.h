#pragma once

// Drives the window as a user does and reads what the user sees.

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/messagebox.h"

class Form1;
class QComboBox;
class QWidget;

namespace support {

struct Message
{
    platform::MessageIcon icon;
    QString text;
};

// Opens the list box's drop-down, moves to the entry and presses Return.
void pick(QComboBox* box, const QString& text);

// Clicks a check box or a button with the mouse.
void click(QWidget* widget);

// The entries a list box offers.
QStringList entries(const QComboBox* box);

// The names of the window's controls that are visible to the user, sorted.
QStringList visibleControls(const Form1& form);

// Every message the window shows is recorded here instead of in a box.
class MessageLog
{
public:
    explicit MessageLog(Form1& form);
    QList<Message> messages;
};

} // namespace support
