/*
 * Passes libFuzzer's bytes to readPage without copying them and drops the resulting number.
 */
#include <cstddef>
#include <cstdint>

#include "readpage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static_cast<void>(fuzz::readPage(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
    return 0;
}
