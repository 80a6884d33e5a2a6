#pragma once

// Drives the window as a user does and reads what the user sees.

#include <QString>
#include <QStringList>

class Form1;
class QComboBox;
class QWidget;

namespace support {

// Opens the list box's drop-down, moves to the entry and presses Return.
void pick(QComboBox* box, const QString& text);

// Clicks a check box or a button with the mouse.
void click(QWidget* widget);

// The entries a list box offers.
QStringList entries(const QComboBox* box);

// The names of the window's controls that are visible to the user, sorted.
QStringList visibleControls(const Form1& form);

} // namespace support
