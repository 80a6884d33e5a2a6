/*
 * Fetches the answer to one GET over a socket of its own and passes the head, then the decoded
 * body, to a reader through signals. A name lookup started by start() leads to connectNext(),
 * which tries the addresses in turn until onConnected() sends the request. From then on socket
 * events lead to pump(), which moves bytes into m_in, and parse() works through them as m_state,
 * m_framing and m_chunkPart direct. An exchange ends in fail(), succeed() or the silent abort().
 * Slots may abort or restart it in the middle of a signal, so m_state is checked again after
 * signals before parsing goes on.
 */
#include "web/http/httpexchange.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

// What the socket buffers, and what the body may hold before the reader has
// taken it: a reader that stops reading stops the transfer.
constexpr qint64 socketBufferBytes = 64 * 1024;
// Bounds a size line together with its extensions; a peer that never sends the line feed would
// otherwise make m_in grow without end.
constexpr qsizetype maxChunkLineBytes = 4096;
// Bounds the trailer as a whole, not each of its lines; m_headBytes does the counting.
constexpr qsizetype maxTrailerBytes = 64 * 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/1.1 200 OK", the reason phrase optional.
std::optional<int> statusOf(QByteArrayView line)
{
    // The size is tested first because the fixed indexes below rely on it: "HTTP/1.1 200" is
    // exactly 12 characters.
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line[5]) || line[6] != '.' ||
        !isDigit(line[7]) || line[8] != ' ')
        return std::nullopt;
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]))
        return std::nullopt;
    // Refuses a fourth digit: in "HTTP/1.1 2000" the character at index 12 is '0', not a space.
    if (line.size() > 12 && line[12] != ' ')
        return std::nullopt;
    const int code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Three digits can still spell 099 or 000, and a status of 0 would make hasHead() deny that a
    // head has come.
    if (code < 100)
        return std::nullopt;
    return code;
}

// Gives no value for an empty text, a character that is not a hex digit, or a number too long to
// hold, so that damage is never mistaken for the 0 that ends a body.
std::optional<qint64> hexSize(QByteArrayView text)
{
    // Leading zeros must not count towards the length limit below. One character is kept, so "000"
    // becomes "0" and not an empty text.
    while (!text.isEmpty() && text.front() == '0' && text.size() > 1)
        text = text.sliced(1);
    // Fifteen hex digits are 60 bits, which a qint64 holds; longer numbers could overflow in the
    // loop.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // For "1a" the value goes from 1 to 1 * 16 + 10 = 26.
        value = value * 16 + digit;
    }
    return value;
}

// The values of every field of that name, each list split at its commas.
QList<QByteArray> listValues(const HttpExchange::Headers& fields, QByteArrayView name)
{
    QList<QByteArray> values;
    for (const auto& [field, value] : fields) {
        if (field.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // "5, 5" in one field gives the same two items as two fields of "5" each. Empty items are
        // dropped, so a field holding nothing but commas counts as absent.
        for (const QByteArray& part : value.split(','))
            if (const QByteArray item = part.trimmed(); !item.isEmpty())
                values.append(item);
    }
    return values;
}

// The Transfer-Encoding codings in order, without the no-op "identity".
QList<QByteArray> transferCodings(const HttpExchange::Headers& fields)
{
    QList<QByteArray> codings = listValues(fields, "Transfer-Encoding");
    // A lone "identity" leaves the list empty, and finishHead() then goes on to Content-Length as
    // if the field were not there.
    codings.removeIf(
        [](const QByteArray& c) { return c.compare("identity", Qt::CaseInsensitive) == 0; });
    return codings;
}

// Reduces the proxy to three types, so that the rest of the class need only tell NoProxy,
// HttpProxy and Socks5Proxy apart. A caching proxy keeps its host, port and credentials and only
// changes type; the types that fall through mean a direct connection.
QNetworkProxy normalised(const QNetworkProxy& proxy)
{
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::Socks5Proxy:
        return proxy;
    case QNetworkProxy::HttpCachingProxy: {
        QNetworkProxy http = proxy;
        http.setType(QNetworkProxy::HttpProxy);
        return http;
    }
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::DefaultProxy:
    case QNetworkProxy::FtpCachingProxy:
        break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace

HttpExchange::HttpExchange(QObject* parent) : QObject(parent) {}

HttpExchange::~HttpExchange()
{
    // The socket is a child and is deleted only in ~QObject, after the members are gone; abort()
    // disconnects it first, so that none of its signals reaches a slot of a half-destroyed object.
    abort();
}

void HttpExchange::start(const QUrl& url, const Headers& headers, const QNetworkProxy& proxy)
{
    abort();
    // This state covers the name lookups as well as the connection attempts. It has to be set
    // before either, since fail() ignores an idle exchange.
    m_state = State::connecting;
    m_url = url;
    // The ASCII form serves the lookup, the TLS peer name and the Host field alike.
    m_host = url.host(QUrl::EncodeUnicode);
    m_tls = url.scheme() == u"https";
    m_port = static_cast<quint16>(url.port(m_tls ? 443 : 80));
    m_extraHeaders = headers;
    m_proxy = normalised(proxy);
    // Plain http goes to an HTTP proxy as a request for the whole address;
    // everything else through a proxy is a tunnel that the socket opens.
    m_absoluteForm = m_proxy.type() == QNetworkProxy::HttpProxy && !m_tls;
    // m_pumpQueued is left out of this reset on purpose: a call queued by the previous exchange
    // may still be on its way, and queuedPump() clears the flag when it arrives.
    m_error.clear();
    m_lastConnectError.clear();
    m_in.clear();
    m_pos = 0;
    m_headBytes = 0;
    m_headLines.clear();
    m_status = 0;
    m_reason.clear();
    m_fields.clear();
    m_framing = Framing::none;
    m_chunkPart = ChunkPart::size;
    m_left = 0;
    m_body.clear();
    m_eof = false;
    m_interim = false;
    m_sslError.clear();

    // Through a proxy the name to find first is the proxy's own, as that is where the socket
    // connects. The lookup is started last because a name that is already an address is answered
    // at once, and the callbacks use the fields set above.
    if (m_proxy.type() != QNetworkProxy::NoProxy)
        m_lookup.start(m_proxy.hostName(), this,
                       [this](const HostLookup::Result& result) { lookedUpProxy(result); });
    else
        m_lookup.start(m_host, this,
                       [this](const HostLookup::Result& result) { lookedUpHost(result); });
}

// Status, header fields and error text stay readable until the next start(); only the buffers are
// dropped.
void HttpExchange::abort()
{
    m_lookup.cancel();
    closeSocket();
    m_state = State::idle;
    m_body.clear();
    m_in.clear();
}

// An empty result may mean a missing field or one without a value; hasRawHeader() tells the two
// apart.
QByteArray HttpExchange::rawHeader(QByteArrayView name) const
{
    for (const auto& [field, value] : m_fields)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool HttpExchange::hasRawHeader(QByteArrayView name) const
{
    return std::any_of(m_fields.cbegin(), m_fields.cend(), [name](const auto& field) {
        return field.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QByteArray HttpExchange::read(qint64 maxSize)
{
    QByteArray out = m_body.left(maxSize);
    m_body.remove(0, out.size());
    // Reading goes on only once m_body has fallen below 64 KiB: with 70000 bytes held, taking 1000
    // leaves 69000 and queues nothing, and taking 4000 more leaves 65000 and queues a pump.
    if (m_socket && !m_pumpQueued && m_body.size() < socketBufferBytes) {
        // What the socket holds meanwhile raises no new readyRead of its own.
        m_pumpQueued = true;
        // Queued rather than called, because read() may run in a readyRead slot inside pump(), and
        // a direct call would nest one pump in the other. The flag folds several reads into one
        // call.
        QMetaObject::invokeMethod(this, &HttpExchange::queuedPump, Qt::QueuedConnection);
    }
    return out;
}

void HttpExchange::lookedUpProxy(const HostLookup::Result& result)
{
    if (result.addresses.isEmpty()) {
        fail(u"the proxy's name %1 %2"_s.arg(m_proxy.hostName(), result.error));
        return;
    }
    // Here the socket talks to the proxy itself, so all of the proxy's addresses can be tried in
    // turn. A tunnel is set up with the first one alone, since a QNetworkProxy holds a single
    // host.
    if (m_absoluteForm) {
        m_addresses = result.addresses;
        connectNext();
        return;
    }
    // Qt would look the proxy's name up through QHostInfo again.
    m_proxy.setHostName(result.addresses.first().toString());
    if (m_proxy.capabilities() & QNetworkProxy::HostNameLookupCapability) {
        connectTo(m_host); // the proxy looks the server's name up
        return;
    }
    // A proxy that does not look names up is given an address, so the server's name is resolved
    // here before the tunnel is opened.
    m_lookup.start(m_host, this, [this](const HostLookup::Result& found) { lookedUpHost(found); });
}

void HttpExchange::lookedUpHost(const HostLookup::Result& result)
{
    if (result.addresses.isEmpty()) {
        fail(u"the name %1 %2"_s.arg(m_host, result.error));
        return;
    }
    m_addresses = result.addresses;
    connectNext();
}

// Takes addresses from the front, keeping the system's order. With two of them, a refusal by the
// first comes back here through onSocketError() and leads to the second; if that refuses too, the
// list is empty and the second refusal becomes the error.
void HttpExchange::connectNext()
{
    if (m_addresses.isEmpty()) {
        fail(m_lastConnectError);
        return;
    }
    connectTo(m_addresses.takeFirst().toString());
}

void HttpExchange::connectTo(const QString& host)
{
    closeSocket();
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    // Never the application's proxy: that one would be asked about a bare
    // socket, not about this address.
    socket->setProxy(m_absoluteForm ? QNetworkProxy(QNetworkProxy::NoProxy) : m_proxy);
    // When this buffer is full Qt stops reading from the system, and TCP flow control then holds
    // the sender back.
    socket->setReadBufferSize(socketBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::pump);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::onDisconnected);
    // For a tunnel this is the server's port even though a proxy is used, as the socket reaches
    // the proxy through the settings given to setProxy().
    const quint16 port = m_absoluteForm ? m_proxy.port() : m_port;
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        // On a TLS socket connected comes before the handshake, so the request has to wait for
        // encrypted.
        connect(tls, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
        // Only keeps the words for socketFailure(). As ignoreSslErrors() is not called, the
        // handshake still fails and onSocketError() follows.
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            if (!errors.isEmpty())
                m_sslError = errors.first().errorString();
        });
        // host is usually a bare address by now, so the name is given separately for the
        // certificate to be checked against.
        tls->connectToHostEncrypted(host, port, m_host);
    } else {
        connect(socket, &QTcpSocket::connected, this, &HttpExchange::onConnected);
        socket->connectToHost(host, port);
    }
}

void HttpExchange::onConnected()
{
    if (m_state != State::connecting || !m_socket)
        return;
    // Changed before writing, so that an error from here on ends the exchange and does not count
    // as a failed attempt that moves on to the next address.
    m_state = State::head;
    m_socket->write(requestHead());
    // pump() does nothing while connecting, so bytes that arrived early are fetched here.
    pump();
}

void HttpExchange::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    if (m_state == State::connecting) {
        // The words are taken before the socket is closed, because socketFailure() may ask
        // m_socket for its error string.
        m_lastConnectError = socketFailure(error);
        closeSocket();
        connectNext();
        return;
    }
    // A close by the peer is no failure in itself; endOfStream() decides by the framing whether
    // the answer was complete.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    if (m_state == State::head || m_state == State::body) {
        // Whatever arrived before the error still counts.
        m_eof = true;
        pump();
        if (m_state == State::head || m_state == State::body)
            fail(socketFailure(error));
    }
}

void HttpExchange::onDisconnected()
{
    if (m_state != State::head && m_state != State::body)
        return;
    // The end is remembered, not acted on at once: with a full m_body pump() returns early, and a
    // pump queued later by read() then takes the rest and reaches the end.
    m_eof = true;
    pump();
}

void HttpExchange::queuedPump()
{
    // Cleared first, so that a read() made from a slot during this pump can queue the next one.
    m_pumpQueued = false;
    pump();
}

void HttpExchange::pump()
{
    // Tested afresh on each round, since parse() emits signals and may have ended the exchange or
    // seen it restarted.
    while (m_socket && (m_state == State::head || m_state == State::body)) {
        if (m_body.size() >= socketBufferBytes)
            return; // the reader catches up first; read() pumps again
        // m_body is below 64 KiB here and at most 64 KiB are read, so it stays under 128 KiB;
        // decoding never adds bytes.
        const QByteArray bytes = m_socket->read(socketBufferBytes);
        if (bytes.isEmpty())
            break;
        m_in += bytes;
        parse();
    }
    // The end counts only once the socket's buffer is drained, as data received before the close
    // may still be waiting there.
    if (m_eof && (m_state == State::head || m_state == State::body) &&
        (!m_socket || m_socket->bytesAvailable() == 0))
        endOfStream();
}

void HttpExchange::parse()
{
    const qsizetype before = m_body.size();
    for (bool more = true; more;) {
        if (m_state == State::head)
            more = parseHead();
        else if (m_state == State::body)
            more = parseBody();
        else
            more = false;
    }
    // An exchange that has ended has already cleared m_in and m_pos and sent its signals, and a
    // restarted one must not be touched with the old count.
    if (m_state != State::head && m_state != State::body)
        return;
    // The parsed bytes are removed once per pass; moving m_pos alone spares shifting the buffer
    // for each line.
    m_in.remove(0, m_pos);
    m_pos = 0;
    if (m_body.size() > before)
        emit readyRead();
}

bool HttpExchange::parseHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf('\n', m_pos);
        if (end < 0) {
            // The unfinished line counts too, otherwise a line that never ends would escape the
            // limit.
            if (m_headBytes + (m_in.size() - m_pos) > maxHeadBytes) {
                fail(u"the head of the server's answer is larger than %1 MiB"_s.arg(maxHeadBytes /
                                                                                    (1024 * 1024)));
            }
            return false;
        }
        QByteArray line = m_in.mid(m_pos, end - m_pos);
        // Line ends are included: "HTTP/1.1 200 OK" with its CR LF counts 17.
        m_headBytes += end + 1 - m_pos;
        m_pos = end + 1;
        if (m_headBytes > maxHeadBytes) {
            fail(u"the head of the server's answer is larger than %1 MiB"_s.arg(maxHeadBytes /
                                                                                (1024 * 1024)));
            return false;
        }
        // A bare line feed ends a line as well as CR LF does.
        if (line.endsWith('\r'))
            line.chop(1);
        if (m_headLines.isEmpty()) {
            if (line.isEmpty())
                continue; // blank lines between answers
            // Checked as soon as the line is complete, so a peer that does not speak HTTP fails
            // early and finishHead() can rely on a valid status line.
            if (!statusOf(line)) {
                fail(m_absoluteForm ? u"the proxy's answer is not HTTP"_s
                                    : u"the server's answer is not HTTP"_s);
                return false;
            }
        } else if (line.isEmpty()) {
            return finishHead();
        }
        m_headLines.append(line);
    }
}

bool HttpExchange::finishHead()
{
    // A copy, because m_headLines is cleared below while the reason phrase is still to be cut from
    // this line.
    const QByteArray statusLine = m_headLines.first();
    const int code = *statusOf(statusLine);
    Headers fields;
    for (qsizetype i = 1; i < m_headLines.size(); ++i) {
        const QByteArray& line = m_headLines[i];
        // front() is valid because parseHead() never stores an empty line. A field "a" followed by
        // the line "  b" becomes "a b".
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded continuation of the field before.
            if (!fields.isEmpty())
                fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // -1 is a line without a colon and 0 one without a name; a blank before the colon also
        // disqualifies the line.
        if (colon <= 0 || line[colon - 1] == ' ' || line[colon - 1] == '\t')
            continue; // no field: ignored, as browsers do
        fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    m_headLines.clear();
    // Each head is measured on its own, so interim answers do not use up the allowance of the
    // final one.
    m_headBytes = 0;

    // An interim answer (RFC 9110, 15.2): its fields apply to nothing, and
    // any number of them may come before the final one. 101 is not one: it
    // ends HTTP on this connection.
    if (code < 200 && code != 101) {
        m_interim = true;
        // m_state is still head, so parse() calls parseHead() again for the next answer.
        return true;
    }

    m_status = code;
    m_reason = statusLine.mid(12).trimmed();
    m_fields = std::move(fields);

    // The order of these cases decides: some codes have no body whatever their fields say, and a
    // transfer coding wins over Content-Length when both are present. Of the codes below 200 only
    // 101 gets this far.
    if (code < 200 || code == 204 || code == 304) {
        m_framing = Framing::none;
    } else if (const QList<QByteArray> codings = transferCodings(m_fields); !codings.isEmpty()) {
        // Only a single "chunked" can be undone here; "gzip, chunked" is refused.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(u"the server sent the page in a transfer coding that cannot be read: "_s +
                 QString::fromLatin1(codings.join(", ").left(80)));
            return false;
        }
        m_framing = Framing::chunked;
        m_chunkPart = ChunkPart::size;
    } else if (const QList<QByteArray> lengths = listValues(m_fields, "Content-Length");
               !lengths.isEmpty()) {
        // Up to 18 digits fit a qint64, so the conversion below cannot overflow. Repeated lengths
        // must match as text: "5, 5" passes, "5, 05" does not.
        const QByteArray& first = lengths.first();
        const bool valid =
            first.size() <= 18 && std::all_of(first.cbegin(), first.cend(), isDigit) &&
            std::all_of(lengths.cbegin(), lengths.cend(),
                        [&first](const QByteArray& length) { return length == first; });
        if (!valid) {
            fail(u"the server's answer has an invalid Content-Length"_s);
            return false;
        }
        m_left = first.toLongLong();
        m_framing = m_left > 0 ? Framing::length : Framing::none;
    } else {
        // Without a stated length the body runs until the connection closes.
        m_framing = Framing::close;
    }

    // Set before the signal, so that any other state after it shows that a slot has aborted or
    // restarted the exchange.
    m_state = State::body;
    emit headReceived();
    if (m_state != State::body)
        return false; // the reader has ended the exchange
    if (m_framing == Framing::none) {
        succeed();
        return false;
    }
    return true;
}

bool HttpExchange::parseBody()
{
    const qsizetype available = m_in.size() - m_pos;
    switch (m_framing) {
    case Framing::none:
        return false;
    case Framing::close:
        m_body.append(QByteArrayView(m_in).sliced(m_pos));
        m_pos = m_in.size();
        return false;
    case Framing::length: {
        // With 10 bytes left and 25 available, 10 are taken, and succeed() discards the other 15.
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(m_left, available));
        m_body.append(QByteArrayView(m_in).sliced(m_pos, take));
        m_pos += take;
        m_left -= take;
        if (m_left == 0)
            succeed();
        return false;
    }
    case Framing::chunked:
        return parseChunked();
    }
    return false;
}

// Keeps its place in m_chunkPart and m_left, so input may break off anywhere between calls. "4",
// "Wiki", "0" and a blank line, each ended by CR LF, pass through size, data, dataEnd, size and
// trailer, and yield "Wiki".
bool HttpExchange::parseChunked()
{
    const QString damaged = u"the server's chunked answer is damaged: "_s;
    for (;;) {
        const qsizetype available = m_in.size() - m_pos;
        switch (m_chunkPart) {
        case ChunkPart::size: {
            const qsizetype end = m_in.indexOf('\n', m_pos);
            if (end < 0 || end - m_pos > maxChunkLineBytes) {
                // A missing line feed is an error only once more than the limit is waiting; until
                // then the rest of the line may still come.
                if (end >= 0 || available > maxChunkLineBytes)
                    fail(damaged + u"a chunk size line is too long"_s);
                return false;
            }
            QByteArrayView line = QByteArrayView(m_in).sliced(m_pos, end - m_pos);
            m_pos = end + 1;
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line = line.first(semicolon); // chunk extensions mean nothing to us
            // trimmed() also removes the CR that is left before the line feed.
            const std::optional<qint64> size = hexSize(line.trimmed());
            if (!size) {
                fail(damaged + u"a chunk size is not a number"_s);
                return false;
            }
            m_left = *size;
            m_chunkPart = m_left == 0 ? ChunkPart::trailer : ChunkPart::data;
            // From here the counter serves the trailer, which can follow only after a size line.
            m_headBytes = 0;
            break;
        }
        case ChunkPart::data: {
            // Part of a chunk is passed on as it comes; waiting for all of it would let the sender
            // choose how much is buffered.
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(m_left, available));
            m_body.append(QByteArrayView(m_in).sliced(m_pos, take));
            m_pos += take;
            m_left -= take;
            if (m_left > 0)
                return false;
            m_chunkPart = ChunkPart::dataEnd;
            break;
        }
        case ChunkPart::dataEnd:
            // After a lone CR the next byte has not arrived yet, and looking at it would read past
            // the end of m_in.
            if (available < 1 || (m_in[m_pos] == '\r' && available < 2))
                return false;
            if (m_in[m_pos] == '\n') {
                m_pos += 1;
            } else if (m_in[m_pos] == '\r' && m_in[m_pos + 1] == '\n') {
                m_pos += 2;
            } else {
                fail(damaged + u"a chunk is longer than its size says"_s);
                return false;
            }
            m_chunkPart = ChunkPart::size;
            break;
        case ChunkPart::trailer: {
            const qsizetype end = m_in.indexOf('\n', m_pos);
            if (end < 0) {
                if (m_headBytes + available > maxTrailerBytes)
                    fail(damaged + u"its trailer is too long"_s);
                return false;
            }
            const qsizetype length = end - m_pos;
            // The blank line that closes the trailer may be a bare line feed or CR LF. Only this
            // line completes the body, not the chunk of size 0.
            const bool blank = length == 0 || (length == 1 && m_in[m_pos] == '\r');
            m_headBytes += length + 1;
            m_pos = end + 1;
            if (blank) {
                succeed();
                return false;
            }
            if (m_headBytes > maxTrailerBytes) {
                fail(damaged + u"its trailer is too long"_s);
                return false;
            }
            break; // a trailer field: nothing of ours
        }
        }
    }
}

void HttpExchange::endOfStream()
{
    if (m_state == State::head) {
        // finishHead() clears the lines and the count, so this is also true right after an interim
        // answer; m_interim then picks the message.
        const bool nothing = m_headLines.isEmpty() && m_headBytes == 0 && m_in.size() == m_pos;
        const QString peer = m_absoluteForm ? u"the proxy"_s : u"the server"_s;
        if (!nothing)
            fail(peer + u" closed the connection in the middle of its answer's head"_s);
        else if (m_interim)
            fail(peer + u" closed the connection after an interim answer, before its final one"_s);
        else
            fail(peer + u" closed the connection without answering"_s);
        return;
    }
    if (m_framing == Framing::close) {
        succeed();
        return;
    }
    // A complete body would have ended in succeed() already, so data is missing here: of 100
    // announced bytes with 60 received, m_left still says 40.
    fail(m_framing == Framing::chunked
             ? u"the connection closed before the whole page arrived (its last chunk is missing)"_s
             : u"the connection closed before the whole page arrived (%1 bytes are missing)"_s.arg(
                   m_left));
}

void HttpExchange::fail(const QString& reason)
{
    // The first outcome stands, which keeps finished from being sent twice.
    if (m_state == State::idle || m_state == State::done)
        return;
    m_lookup.cancel();
    closeSocket();
    m_state = State::done;
    // failed() tests whether m_error is empty, so a failure must never go without words. m_body is
    // kept, and what was decoded before the failure can still be read.
    m_error = reason.isEmpty() ? u"the connection failed"_s : reason;
    m_in.clear();
    m_pos = 0;
    emit finished();
}

void HttpExchange::succeed()
{
    closeSocket();
    m_state = State::done;
    m_in.clear();
    m_pos = 0;
    // parse() returns without a signal once the exchange is done, so the last bytes are announced
    // here.
    if (!m_body.isEmpty())
        emit readyRead();
    // A readyRead slot may have aborted or restarted the exchange, and then finished must not
    // follow.
    if (m_state == State::done)
        emit finished();
}

// Has to run while m_socket still exists, since some of the reasons use the socket's own error
// string.
QString HttpExchange::socketFailure(QAbstractSocket::SocketError error) const
{
    using E = QAbstractSocket::SocketError;
    // Through a tunnel the proxy reports on the server; to an HTTP proxy
    // that gets the whole address, the socket's peer is the proxy itself.
    const bool tunnel = m_proxy.type() != QNetworkProxy::NoProxy && !m_absoluteForm;
    const QString peer = m_absoluteForm ? u"the proxy"_s : u"the server"_s;
    switch (error) {
    case E::ConnectionRefusedError:
        return tunnel ? u"the proxy could not connect to the server (connection refused)"_s
                      : peer + u" refused the connection"_s;
    case E::HostNotFoundError:
        return tunnel ? u"the proxy could not find the server %1"_s.arg(m_host)
                      : u"the name %1 was not found"_s.arg(m_host);
    case E::SocketTimeoutError:
        return peer + u" did not accept the connection in time"_s;
    case E::NetworkError:
        return peer + u" cannot be reached: the network is unreachable"_s;
    case E::SslHandshakeFailedError:
        return u"the secure connection to the server failed: "_s +
               (m_sslError.isEmpty() && m_socket ? m_socket->errorString() : m_sslError);
    case E::ProxyAuthenticationRequiredError:
        // Qt's HTTP tunnel reports a 407 to CONNECT so; SOCKS a refused login.
        return m_proxy.type() == QNetworkProxy::HttpProxy
                   ? u"the proxy answered 407 Proxy Authentication Required"_s
                   : u"the proxy did not accept the credentials it was given"_s;
    case E::ProxyConnectionRefusedError:
        return u"the proxy refused the connection"_s;
    case E::ProxyConnectionClosedError:
        return u"the proxy closed the connection"_s;
    case E::ProxyConnectionTimeoutError:
        return u"the proxy did not answer in time"_s;
    case E::ProxyNotFoundError:
        return u"the proxy was not found"_s;
    case E::ProxyProtocolError:
        return u"the proxy's answer could not be understood"_s;
    default:
        break;
    }
    const QString words = m_socket ? m_socket->errorString() : QString();
    return (tunnel ? u"the connection through the proxy failed: "_s
                   : u"the connection to "_s + peer + u" failed: "_s) +
           words;
}

QByteArray HttpExchange::requestHead() const
{
    QByteArray target;
    if (m_absoluteForm) {
        // Login data and fragment are not part of what the proxy is asked for.
        target = m_url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    } else {
        target = m_url.path(QUrl::FullyEncoded).toLatin1();
        // A request line needs a path, so an address without one asks for the root.
        if (target.isEmpty())
            target = "/";
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = m_host.toLatin1();
    // QUrl gives an IPv6 host without brackets, and without them its colons would run into the
    // port: "::1" with port 8080 becomes "[::1]:8080".
    if (QHostAddress(m_host).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    // -1 means that the address names no port; the scheme's default port is left out too.
    if (m_url.port() != -1 && m_url.port() != (m_tls ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port());

    QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : m_extraHeaders)
        head += name + ": " + value + "\r\n";
    // Only a proxy that gets the whole address is sent credentials here; for a tunnel the socket
    // uses those held in m_proxy.
    if (m_absoluteForm && !m_proxy.user().isEmpty())
        head += "Proxy-Authorization: Basic " +
                (m_proxy.user() + u':' + m_proxy.password()).toUtf8().toBase64() + "\r\n";
    // One request a connection: nothing is reused, so nothing is left over.
    head += "Connection: close\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    return head;
}

void HttpExchange::closeSocket()
{
    // m_socket is emptied first, so that calling this again does nothing and pump() stops at once.
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // The socket lives on until the event loop deletes it, and its late signals must not reach an
    // exchange that has since restarted.
    disconnect(socket, nullptr, this, nullptr);
    // Later, not here: this may run inside one of the socket's own signals.
    socket->deleteLater();
}

} // namespace web
