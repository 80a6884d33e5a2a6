#include "web/http/curlwords.h"

namespace web {

CurlWords curlWordsOf(QByteArrayView detail)
{
    // 7.88 words every chunk fault "<what> in chunked-encoding"; 8.x words
    // the chunk size faults on their own and keeps the rest.
    if (detail.endsWith("in chunked-encoding")) {
        if (detail.startsWith("Illegal or missing hexadecimal sequence"))
            return CurlWords::chunkSizeNotANumber;
        if (detail.startsWith("Too long hexadecimal number"))
            return CurlWords::chunkSizeTooLong;
        if (detail.startsWith("Malformed encoding found"))
            return CurlWords::chunkOverrun;
        return CurlWords::chunkDamaged;
    }
    // 8.x: "invalid chunk size" is a number too large for libcurl, which
    // 7.88 calls an illegal sequence.
    if (detail.startsWith("chunk hex-length char not a hex digit") ||
        detail.startsWith("invalid chunk size"))
        return CurlWords::chunkSizeNotANumber;
    if (detail.startsWith("chunk hex-length longer than"))
        return CurlWords::chunkSizeTooLong;
    if (detail.startsWith("Too large response headers"))
        return CurlWords::headTooLarge;
    // 7.88 for a value that is no number; 8.17 on for values that differ too.
    if (detail.startsWith("Invalid Content-Length"))
        return CurlWords::invalidContentLength;
    return CurlWords::other;
}

} // namespace web
