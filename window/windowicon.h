#pragma once

#include <QIcon>

// The window's icon: the globe at each size the icon theme has it, made from
// pixels kept as a QPixmap holds them, so that nothing is decoded at start.
QIcon globeIcon();
