// Writes a PNG as the program draws it (pixelfile.h):
//
//   vantorel_pixels PICTURE FORMAT OUTPUT
//
// FORMAT is rgb32, for an opaque picture drawn as it is, or
// argb32-premultiplied, for one with transparency that becomes a QPixmap,
// which holds it premultiplied.

#include <cstdio>

#include <QFile>
#include <QImage>
#include <QString>

#include "assets/pixelfile.h"

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vantorel_pixels PICTURE rgb32|argb32-premultiplied OUTPUT\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString kind = QString::fromLocal8Bit(argv[2]);
    QImage::Format format = QImage::Format_Invalid;
    if (kind == QLatin1String("rgb32"))
        format = QImage::Format_RGB32;
    else if (kind == QLatin1String("argb32-premultiplied"))
        format = QImage::Format_ARGB32_Premultiplied;
    else {
        std::fprintf(stderr, "vantorel_pixels: unknown format %s\n", argv[2]);
        return 2;
    }

    QImage picture(source);
    if (picture.isNull()) {
        std::fprintf(stderr, "vantorel_pixels: cannot read %s\n", argv[1]);
        return 1;
    }
    if (format == QImage::Format_RGB32 && picture.hasAlphaChannel()) {
        std::fprintf(stderr, "vantorel_pixels: %s is not opaque\n", argv[1]);
        return 1;
    }
    // An opaque PNG decodes to RGB32 already; a transparent one is converted
    // as QPixmap::fromImage() would convert it at run time.
    picture = picture.convertToFormat(format);

    QFile output(QString::fromLocal8Bit(argv[3]));
    if (!output.open(QIODevice::WriteOnly) || output.write(pixelfile::write(picture)) < 0 ||
        !output.flush()) {
        std::fprintf(stderr, "vantorel_pixels: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
