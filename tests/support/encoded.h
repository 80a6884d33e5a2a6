#pragma once

// Text in the byte forms that pages arrive in, for the tests of their decoding.

#include <QByteArray>
#include <QStringView>

namespace support {

// text as UTF-16 code units, little- or big-endian, without a byte order mark.
QByteArray utf16(QStringView text, bool littleEndian);

} // namespace support
