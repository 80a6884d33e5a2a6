#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// Undoes a page's HTTP content codings (gzip or deflate, also stacked, as in
// "gzip, gzip") as the bytes arrive, and stops producing output once the page
// outgrows its limit. Ours rather than libcurl's: libcurl takes a gzip stream
// cut short for a whole one, and bounds nothing it inflates.
class ContentDecoder final
{
    Q_DISABLE_COPY_MOVE(ContentDecoder)

public:
    enum class Result { ok, tooLarge, damaged };

    // What a request may offer in its Accept-Encoding.
    static QByteArray acceptedCodings() { return QByteArrayLiteral("gzip, deflate"); }
    // False for a Content-Encoding with a coding we did not offer, or with
    // more codings than maxCodings.
    static bool isSupported(QByteArrayView contentEncoding);
    static constexpr int maxCodings = 5; // libcurl's own bound on a stack

    explicit ContentDecoder(QByteArrayView contentEncoding);
    ~ContentDecoder();

    // Appends what data decodes to; tooLarge as soon as page would exceed limit.
    Result feed(QByteArrayView data, QByteArray& page, qsizetype limit);
    // damaged when a compressed stream was cut short.
    Result finish() const;

private:
    struct Inflater;
    // In the order they are undone: the last coding applied first. None for
    // identity.
    std::vector<std::unique_ptr<Inflater>> m_inflaters;
};

} // namespace web
