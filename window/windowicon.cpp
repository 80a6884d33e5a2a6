/*
 * Gathers eight sizes into one icon; QPixmap needs the application object to exist first.
 */
#include "window/windowicon.h"

#include <QImage>
#include <QPixmap>

#include "assets/pixelfile.h"

QIcon globeIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(
            pixelfile::fromResource(QStringLiteral(":/globe-%1.pixels").arg(size))));
    return icon;
}
