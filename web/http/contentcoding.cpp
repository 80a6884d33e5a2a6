#include "web/http/contentcoding.h"

#include <algorithm>

#include <zlib.h>

namespace web {

namespace {

enum class Coding { identity, gzip, deflate, unknown };

Coding codingOf(QByteArrayView contentEncoding)
{
    const QByteArray coding = contentEncoding.trimmed().toByteArray().toLower();
    if (coding.isEmpty() || coding == "identity")
        return Coding::identity;
    if (coding == "gzip" || coding == "x-gzip")
        return Coding::gzip;
    if (coding == "deflate")
        return Coding::deflate;
    return Coding::unknown;
}

constexpr qsizetype outputStep = 16 * 1024;

} // namespace

struct ContentDecoder::Inflater
{
    explicit Inflater(Coding inflating) : coding(inflating) {}
    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }
    Q_DISABLE_COPY_MOVE(Inflater)

    // "deflate" ought to be zlib-wrapped, yet some servers send it raw; the
    // first two bytes tell which.
    bool start(QByteArrayView first)
    {
        int windowBits = 15 + 32; // gzip or zlib, by their headers
        if (coding == Coding::deflate && first.size() >= 2) {
            const auto b0 = static_cast<unsigned char>(first[0]);
            const auto b1 = static_cast<unsigned char>(first[1]);
            const bool zlibHeader = (b0 & 0x0F) == 8 && (b0 << 8 | b1) % 31 == 0;
            if (!zlibHeader)
                windowBits = -15;
        }
        started = inflateInit2(&stream, windowBits) == Z_OK;
        return started;
    }

    Coding coding;
    z_stream stream{};
    bool started = false;
    bool ended = false;
    QByteArray pending; // the first byte of a deflate stream, until its second arrives
};

bool ContentDecoder::isSupported(QByteArrayView contentEncoding)
{
    return codingOf(contentEncoding) != Coding::unknown;
}

ContentDecoder::ContentDecoder(QByteArrayView contentEncoding)
{
    const Coding coding = codingOf(contentEncoding);
    if (coding == Coding::gzip || coding == Coding::deflate)
        m_inflater = std::make_unique<Inflater>(coding);
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Result ContentDecoder::feed(QByteArrayView data, QByteArray& page, qsizetype limit)
{
    if (!m_inflater) {
        page.append(data.first(std::min(data.size(), limit + 1 - page.size())));
        return page.size() > limit ? Result::tooLarge : Result::ok;
    }
    Inflater& inflater = *m_inflater;
    if (inflater.ended || data.isEmpty())
        return Result::ok; // whatever follows the end of the stream is ignored
    QByteArray joined;
    if (!inflater.started) {
        joined = inflater.pending + data.toByteArray();
        if (joined.size() < 2 && inflater.coding == Coding::deflate) {
            inflater.pending = joined;
            return Result::ok;
        }
        if (!inflater.start(joined))
            return Result::damaged;
        data = joined;
    }

    z_stream& stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        // Never more room than one byte past the limit: that byte says enough.
        const qsizetype room = std::min(outputStep, limit + 1 - page.size());
        const qsizetype before = page.size();
        page.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef*>(page.data() + before);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        page.resize(before + room - static_cast<qsizetype>(stream.avail_out));
        if (page.size() > limit)
            return Result::tooLarge;
        if (status == Z_STREAM_END) {
            inflater.ended = true;
            return Result::ok;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            return Result::damaged;
        // A full output buffer may hide more output; otherwise all input is used.
        if (stream.avail_out > 0)
            return Result::ok;
    }
}

ContentDecoder::Result ContentDecoder::finish() const
{
    if (!m_inflater || m_inflater->ended)
        return Result::ok;
    // An empty body is an empty page; a stream that began must also end.
    return m_inflater->started || !m_inflater->pending.isEmpty() ? Result::damaged : Result::ok;
}

} // namespace web
