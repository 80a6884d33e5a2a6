#pragma once

#include <QIcon>

// The window's icon: the globe at each size the icon theme has it. Decoding
// the eight pictures takes milliseconds, so it runs on a worker:
// decodeGlobeAhead() starts it as the window begins to be built (once the
// application exists: decoding races its construction), and globeIcon()
// waits for it, starting it first if nothing has.
void decodeGlobeAhead();
QIcon globeIcon();
