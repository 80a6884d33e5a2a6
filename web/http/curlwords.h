#pragma once

// The faults libcurl names only in its error words. Each comes with a code
// that others share (CURLE_RECV_ERROR, CURLE_WEIRD_SERVER_REPLY) and no info
// value tells it apart, so the loader reads the words, those of every libcurl
// it runs on: the chunked reader's were reworded in 8.x, the others are the
// same in 7.88 and 8.x.

#include <QByteArrayView>

namespace web {

enum class CurlWords {
    other,
    chunkSizeNotANumber,
    chunkSizeTooLong, // more hex digits than libcurl reads
    chunkOverrun,     // a chunk goes on past its size
    chunkDamaged,     // any other fault of the chunked framing
    headTooLarge,
    invalidContentLength,
};

// What libcurl's error buffer says, or other when it says none of these.
CurlWords curlWordsOf(QByteArrayView detail);

} // namespace web
