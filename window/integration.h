#pragma once

// What a Linux desktop expects of the window beyond its design.

#include <QList>

class QLabel;
class QMainWindow;
class QMenu;

// F10 opens the menu, as in other desktop programs: the design gives the menu
// no access keys and its commands no shortcuts.
void openMenuOnF10(QMainWindow& window, QMenu& menu);

// Labels drawn straight on the light background picture keep dark text even
// when the desktop's palette has light text for dark windows.
void keepTextDark(const QList<QLabel*>& labels);
