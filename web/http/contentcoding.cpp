#include "web/http/contentcoding.h"

#include <algorithm>
#include <optional>

#include <QByteArrayList>

#include <zlib.h>

namespace web {

namespace {

enum class Coding { identity, gzip, deflate, unknown };

Coding codingOf(QByteArrayView name)
{
    const QByteArray coding = name.trimmed().toByteArray().toLower();
    if (coding.isEmpty() || coding == "identity")
        return Coding::identity;
    if (coding == "gzip" || coding == "x-gzip")
        return Coding::gzip;
    if (coding == "deflate")
        return Coding::deflate;
    return Coding::unknown;
}

// The codings of a Content-Encoding in the order they were applied, without
// identity; nullopt when one is unknown or there are too many.
std::optional<std::vector<Coding>> codingsOf(QByteArrayView contentEncoding, int maxCodings)
{
    std::vector<Coding> codings;
    for (const QByteArray& part : contentEncoding.toByteArray().split(',')) {
        const Coding coding = codingOf(part);
        if (coding == Coding::unknown)
            return std::nullopt;
        if (coding != Coding::identity)
            codings.push_back(coding);
    }
    if (codings.size() > static_cast<std::size_t>(maxCodings))
        return std::nullopt;
    return codings;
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

    // Appends what data inflates to; tooLarge once out would exceed limit.
    Result feed(QByteArrayView data, QByteArray& out, qsizetype limit);
    Result finish() const
    {
        // An empty body is an empty page; a stream that began must also end.
        return ended || (!started && pending.isEmpty()) ? Result::ok : Result::damaged;
    }

    Coding coding;
    z_stream stream{};
    bool started = false;
    bool ended = false;
    qsizetype produced = 0; // by an inner coding, all told
    QByteArray pending;     // the first byte of a deflate stream, until its second arrives
};

bool ContentDecoder::isSupported(QByteArrayView contentEncoding)
{
    return codingsOf(contentEncoding, maxCodings).has_value();
}

ContentDecoder::ContentDecoder(QByteArrayView contentEncoding)
{
    const std::vector<Coding> codings =
        codingsOf(contentEncoding, maxCodings).value_or(std::vector<Coding>{});
    for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding)
        m_inflaters.push_back(std::make_unique<Inflater>(*coding));
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Result ContentDecoder::feed(QByteArrayView data, QByteArray& page, qsizetype limit)
{
    if (m_inflaters.empty()) {
        page.append(data.first(std::min(data.size(), limit + 1 - page.size())));
        return page.size() > limit ? Result::tooLarge : Result::ok;
    }
    // What an inner coding receives is bounded too: a compressed page is
    // hardly larger than the page, and a bomb inside a bomb stops here.
    const qsizetype innerLimit = limit + limit / 8 + 4096;
    QByteArray carried;
    for (std::size_t i = 0; i < m_inflaters.size(); ++i) {
        const bool last = i + 1 == m_inflaters.size();
        QByteArray inner;
        Inflater& inflater = *m_inflaters[i];
        const Result result = last ? inflater.feed(data, page, limit)
                                   : inflater.feed(data, inner, innerLimit - inflater.produced);
        if (result != Result::ok)
            return result;
        if (last)
            break;
        inflater.produced += inner.size();
        carried = std::move(inner);
        data = carried;
    }
    return Result::ok;
}

ContentDecoder::Result ContentDecoder::finish() const
{
    for (const auto& inflater : m_inflaters)
        if (inflater->finish() == Result::damaged)
            return Result::damaged;
    return Result::ok;
}

ContentDecoder::Result ContentDecoder::Inflater::feed(QByteArrayView data, QByteArray& page,
                                                      qsizetype limit)
{
    if (ended || data.isEmpty())
        return Result::ok; // whatever follows the end of the stream is ignored
    QByteArray joined;
    if (!started) {
        joined = pending + data.toByteArray();
        if (joined.size() < 2 && coding == Coding::deflate) {
            pending = joined;
            return Result::ok;
        }
        if (!start(joined))
            return Result::damaged;
        data = joined;
    }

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
            ended = true;
            return Result::ok;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            return Result::damaged;
        // A full output buffer may hide more output; otherwise all input is used.
        if (stream.avail_out > 0)
            return Result::ok;
    }
}

} // namespace web
