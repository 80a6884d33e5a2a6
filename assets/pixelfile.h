#pragma once

#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QResource>
#include <QString>

// A picture kept as the rows of a QImage, in the format the program draws it
// in, after a small header. The program wraps it where it lies among the
// program's resources: at start there is nothing to decode, allocate or copy,
// and the pages are read in only as they are drawn. With the PNGs decoded
// instead, the first frame came about 10 ms later (1.15 x); the price is about
// 1.8 MB of program, which the package compresses. vantorel_pixels writes
// these files from the PNGs the build renders, in the byte order of the
// machine it runs on, which is the one the program is built for.
namespace pixelfile {

struct Header
{
    char magic[4];
    std::uint32_t byteOrder; // byteOrderMark, as the writer stored it
    std::uint32_t format;    // QImage::Format_RGB32 or Format_ARGB32_Premultiplied
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerLine;
    std::uint32_t reserved[2]; // keeps the rows as aligned as the file
};
static_assert(sizeof(Header) == 32);

inline constexpr char magic[4] = {'V', 'P', 'X', 'L'};
inline constexpr std::uint32_t byteOrderMark = 0x01020304;

inline bool storable(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

inline QByteArray write(const QImage& image)
{
    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.byteOrder = byteOrderMark;
    header.format = static_cast<std::uint32_t>(image.format());
    header.width = static_cast<std::uint32_t>(image.width());
    header.height = static_cast<std::uint32_t>(image.height());
    header.bytesPerLine = static_cast<std::uint32_t>(image.width()) * 4;
    QByteArray file(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = 0; y < image.height(); ++y)
        file.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                    static_cast<qsizetype>(header.bytesPerLine));
    return file;
}

// The picture over data, sharing it: data must outlive the picture and its
// copies. A null picture where data is not a pixel file of this machine's.
// Rows that do not lie aligned for their pixels are copied.
inline QImage wrap(QByteArrayView data)
{
    Header header;
    if (data.size() < static_cast<qsizetype>(sizeof header))
        return {};
    std::memcpy(&header, data.data(), sizeof header);
    const auto format = static_cast<QImage::Format>(header.format);
    const qint64 rowBytes = qint64(header.width) * 4;
    if (std::memcmp(header.magic, magic, sizeof magic) != 0 || header.byteOrder != byteOrderMark ||
        !storable(format) || header.width == 0 || header.height == 0 || header.width > 32767 ||
        header.height > 32767 || header.bytesPerLine < rowBytes || header.bytesPerLine % 4 != 0 ||
        qint64(header.bytesPerLine) * header.height != data.size() - qsizetype(sizeof header))
        return {};
    const auto* rows = reinterpret_cast<const uchar*>(data.data()) + sizeof header;
    const QImage image(rows, int(header.width), int(header.height), qsizetype(header.bytesPerLine),
                       format);
    if (reinterpret_cast<quintptr>(rows) % alignof(std::uint32_t) != 0)
        return image.copy();
    return image;
}

// The picture of a resource file. A resource lives as long as the program, so
// the picture shares it, unless the build compressed it.
inline QImage fromResource(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return wrap(QByteArrayView(resource.data(), resource.size()));
    const QByteArray bytes = resource.uncompressedData();
    return wrap(bytes).copy();
}

} // namespace pixelfile
