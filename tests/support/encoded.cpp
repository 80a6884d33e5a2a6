#include "encoded.h"

namespace support {

QByteArray utf16(QStringView text, bool littleEndian)
{
    QByteArray result;
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        const auto unit = c.unicode();
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        result += littleEndian ? low : high;
        result += littleEndian ? high : low;
    }
    return result;
}

} // namespace support
