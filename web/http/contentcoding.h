#pragma once

#include <memory>

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// Undoes a page's HTTP content coding (gzip or deflate) as the bytes arrive,
// and stops producing output once the page outgrows its limit. Ours rather
// than Qt's: Qt inflates a whole response ahead of the reader, or refuses a
// bomb with an error that cannot be told from damaged data.
class ContentDecoder final
{
    Q_DISABLE_COPY_MOVE(ContentDecoder)

public:
    enum class Result { ok, tooLarge, damaged };

    // What a request may offer in its Accept-Encoding.
    static QByteArray acceptedCodings() { return QByteArrayLiteral("gzip, deflate"); }
    // False for a Content-Encoding we did not offer.
    static bool isSupported(QByteArrayView contentEncoding);

    explicit ContentDecoder(QByteArrayView contentEncoding);
    ~ContentDecoder();

    // Appends what data decodes to; tooLarge as soon as page would exceed limit.
    Result feed(QByteArrayView data, QByteArray& page, qsizetype limit);
    // damaged when a compressed stream was cut short.
    Result finish() const;

private:
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater; // null for identity
};

} // namespace web
