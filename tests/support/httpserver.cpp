#include "httpserver.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <zlib.h>

#include "web/http/pageloader.h"

namespace support {

namespace {

// The endless reply stops writing once this much waits in the socket and resumes as the client
// reads.
constexpr qint64 endlessBacklogBytes = 256 * 1024;
// So that a client that never stops reading ends the test anyway.
constexpr qint64 endlessBackstopBytes = qint64{64} * 1024 * 1024;

// data, then spaces up to size bytes in all, compressed a piece at a time:
// the spaces of a bomb never are in memory all at once.
QByteArray compressed(const QByteArray& data, qint64 size, int windowBits, int strategy)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, strategy) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    const auto feed = [&](const QByteArray& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            ::deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(data, Z_NO_FLUSH);
    const QByteArray spaces(1 << 20, ' ');
    for (qint64 left = size - data.size(); left > 0; left -= spaces.size())
        feed(left > spaces.size() ? spaces : spaces.left(left), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(":/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test resource %s", qPrintable(name));
    return file.readAll();
}

QSslConfiguration serverTls(const QString& certificate, const QString& key)
{
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate(resource(certificate + QStringLiteral(".crt"))));
    tls.setPrivateKey(QSslKey(resource(key + QStringLiteral(".key")), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

QByteArray head(const Reply& reply)
{
    using D = Reply::Delivery;
    QByteArray bytes = "HTTP/1.1 " + reply.status + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    // The framing headers follow the delivery. Endless has no length to announce and stall
    // announces none, while reset still promises the full length, so the client can tell that half
    // the body is missing.
    if (reply.delivery == D::endless)
        bytes += "Transfer-Encoding: chunked\r\n";
    else if (reply.delivery != D::stall)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    return bytes + "\r\n";
}

} // namespace

QByteArray gzipped(const QByteArray& data)
{
    return compressed(data, data.size(), 15 + 16, Z_DEFAULT_STRATEGY);
}

QByteArray deflated(const QByteArray& data)
{
    return compressed(data, data.size(), 15, Z_DEFAULT_STRATEGY);
}

QByteArray gzipBomb(const QByteArray& head, qint64 size)
{
    // Runs of one byte are all a bomb holds, which Z_RLE packs the fastest.
    return compressed(head, size, 15 + 16, Z_RLE);
}

// What one connection has received and sent so far. The socket pointer is guarded because a
// handler may delete the socket while the record stays.
struct HttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray request;
    QTimer* pacer = nullptr;
    qint64 sent = 0;
    bool answered = false;
};

Reply Reply::html(const QByteArray& body, QByteArray status)
{
    Reply r;
    r.status = std::move(status);
    r.body = body;
    return r;
}

Reply Reply::redirect(const QByteArray& location, QByteArray status)
{
    Reply r;
    r.status = std::move(status);
    r.headers = {{"Location", location}};
    return r;
}

Reply Reply::raw(const QByteArray& bytes)
{
    Reply r;
    r.body = bytes;
    r.delivery = Delivery::raw;
    return r;
}

Reply Reply::delivered(Delivery how, int pacingMs) const
{
    Reply r = *this;
    r.delivery = how;
    r.intervalMs = pacingMs;
    return r;
}

QByteArray Reply::message() const
{
    // Forcing the whole delivery makes head() write a Content-Length whatever this reply's own
    // delivery is.
    Reply whole = *this;
    whole.delivery = Delivery::whole;
    return head(whole) + body;
}

HttpServer::HttpServer(Tls tls)
    : m_scheme(tls == Tls::none ? QStringLiteral("http") : QStringLiteral("https"))
{
    if (tls == Tls::none) {
        m_server = new QTcpServer(this);
    } else {
        auto* server = new QSslServer(this);
        server->setSslConfiguration(tlsConfiguration(tls));
        m_server = server;
    }
    // Emitted once a connection is ready to use: for TLS, after the handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

HttpServer::~HttpServer()
{
    // The sockets are children of m_server and outlive the members, so they are aborted here while
    // the records their callbacks use still exist.
    for (auto& c : m_connections)
        if (c->socket)
            c->socket->abort();
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(port()).arg(path);
}

void HttpServer::serve(const QString& path, Reply reply)
{
    // A path has either a reply or a handler; the latest call wins. Without this removal an older
    // handler would keep hiding the new reply, since answer() looks for handlers first.
    m_handlers.remove(path);
    m_replies.insert(path, std::move(reply));
}

void HttpServer::serve(const QString& path, Handler handler)
{
    m_replies.remove(path);
    m_handlers.insert(path, std::move(handler));
}

QSslConfiguration HttpServer::tlsConfiguration(Tls tls)
{
    // The faulty ones share a key (faulty.key).
    switch (tls) {
    case Tls::none:
    case Tls::trusted:
        break;
    case Tls::untrusted:
        return serverTls(QStringLiteral("untrusted"), QStringLiteral("untrusted"));
    case Tls::expired:
        return serverTls(QStringLiteral("expired"), QStringLiteral("faulty"));
    case Tls::notYetValid:
        return serverTls(QStringLiteral("notyetvalid"), QStringLiteral("faulty"));
    case Tls::otherName:
        return serverTls(QStringLiteral("othername"), QStringLiteral("faulty"));
    case Tls::clientsOnly:
        return serverTls(QStringLiteral("clientsonly"), QStringLiteral("faulty"));
    case Tls::unknownIssuer:
        return serverTls(QStringLiteral("unknownissuer"), QStringLiteral("faulty"));
    }
    return serverTls(QStringLiteral("trusted"), QStringLiteral("trusted"));
}

void HttpServer::trustTheTrustedCertificate()
{
    web::PageLoader::setTrustedCertificates(resource(QStringLiteral("trusted.crt")));
}

void HttpServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* c = connection.get();
        // The vector owns the record through a pointer, so c stays valid when the vector grows.
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            // A head may arrive in several pieces, so they are gathered until the blank line that
            // ends it. The answered flag then keeps later bytes, such as a request body, from
            // causing a second answer.
            c->request += c->socket->readAll();
            const qsizetype end = c->request.indexOf("\r\n\r\n");
            if (c->answered || end < 0)
                return;
            c->answered = true;
            m_heads.append(c->request.left(end + 4));
            // "GET /path?query HTTP/1.1", or the absolute form a proxy receives.
            const QByteArray target =
                c->request.left(c->request.indexOf("\r\n")).split(' ').value(1);
            const QString path = QUrl::fromEncoded(target).path(QUrl::FullyEncoded);
            ++m_counts[path];
            answer(*c, path);
        });
    }
}

void HttpServer::answer(Connection& c, const QString& path)
{
    QTcpSocket* socket = c.socket;
    if (const auto handler = m_handlers.constFind(path); handler != m_handlers.cend()) {
        // The head has already been read from the socket. Disconnecting leaves whatever arrives
        // later for the handler to read.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        (*handler)(socket);
        return;
    }

    const Reply reply =
        m_replies.value(path, Reply::html("<html><body>not here</body></html>", "404 Not Found"));
    using D = Reply::Delivery;

    // These deliveries must not send the generated head, so they are settled before it is written.
    switch (reply.delivery) {
    case D::silent:
        return;
    case D::closeEarly:
        // disconnectFromHost closes only after pending bytes are written, so the deliveries that
        // write first lose nothing.
        socket->disconnectFromHost();
        return;
    case D::raw:
        socket->write(reply.body);
        socket->disconnectFromHost();
        return;
    default:
        break;
    }

    socket->write(head(reply));

    switch (reply.delivery) {
    case D::whole:
        socket->write(reply.body);
        socket->disconnectFromHost();
        break;
    case D::reset: {
        socket->write(reply.body.left(reply.body.size() / 2));
        // abort() discards what is still buffered, so the half body is pushed out first.
        socket->flush();
        // No lingering: the close sends RST instead of FIN.
        const linger abortive{1, 0};
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
        socket->abort();
        break;
    }
    // Stall leaves the connection open after the head. The other three have returned above and
    // only complete the switch.
    case D::stall:
    case D::silent:
    case D::closeEarly:
    case D::raw:
        break;
    case D::trickle: {
        c.pacer = new QTimer(socket);
        const QByteArray body = reply.body.isEmpty() ? QByteArray("x") : reply.body;
        connect(c.pacer, &QTimer::timeout, socket, [&c, socket, body] {
            // The end is noticed on the tick after the last byte: three bytes at 1000 ms go out at
            // 1, 2 and 3 seconds, and the close follows at 4.
            if (c.sent >= body.size()) {
                c.pacer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(c.sent++, 1));
        });
        c.pacer->start(reply.intervalMs);
        break;
    }
    case D::endless: {
        const QByteArray chunk = reply.body.isEmpty() ? QByteArray("x") : reply.body;
        // A chunk is its size in hexadecimal, then the data: 26 bytes are announced as 1a.
        const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        // The client sets the pace: a reader that stops reading must not make
        // this process hold the endless body instead.
        const auto feed = [&c, socket, framed] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < endlessBacklogBytes && c.sent < endlessBackstopBytes) {
                socket->write(framed);
                c.sent += framed.size();
            }
            // At the backstop the connection closes once the buffer has drained, without the
            // zero-size chunk that would mark a complete body.
            if (c.sent >= endlessBackstopBytes && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        // The first call fills the buffer; from then on bytesWritten drives the connected copy,
        // and both share their progress through c.sent.
        feed();
        break;
    }
    }
}

} // namespace support
