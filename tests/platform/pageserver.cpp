/*
 * Answers HTTP requests in the test process by running a handler chosen by path. A new connection
 * is read until its request head is complete, then the head is recorded, the path counted and the
 * handler given the socket. The static functions build such handlers: most write bytes made by
 * response() and close, while others hold the connection open, break it or feed it slowly. All of
 * it runs from socket and timer signals, so the test's event loop must be turning for anything to
 * be answered.
 */
#include "pageserver.h"

#include <memory>

#include <sys/socket.h>

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

namespace pagetest {

namespace {

// Compresses everything in one call. The window bits pick the wrapper as well as the window size,
// which is all that separates gzipped() from deflated().
QByteArray compressed(const QByteArray& data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the result can have, so one deflate() with Z_FINISH
    // completes without a loop. It depends on the settings, so it has to follow deflateInit2.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))),
                   Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    ::deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray gzipped(const QByteArray& data)
{
    // 15 is a 32 KiB window, and adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    return compressed(data, 15 + 16);
}

QByteArray deflated(const QByteArray& data)
{
    return compressed(data, 15);
}

PageServer::PageServer(const std::optional<QSslConfiguration>& tls)
    : m_scheme(tls ? u"https"_s : u"http"_s)
{
    if (tls) {
        auto* server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // Emitted once a connection is ready to use: for TLS, after the handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &PageServer::accept);
    // No port is given, so the system picks a free one. port() and url() are meaningful only after
    // this.
    m_server->listen(QHostAddress::LocalHost);
}

PageServer::~PageServer() = default;

quint16 PageServer::port() const
{
    return m_server->serverPort();
}

QString PageServer::url(const QString& path) const
{
    return u"%1://127.0.0.1:%2%3"_s.arg(m_scheme).arg(port()).arg(path);
}

// A second call for the same path replaces the handler. The path must be given without a query and
// still percent-encoded, as dispatch() looks it up that way.
void PageServer::on(const QByteArray& path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void PageServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        // Shared, because the head may arrive in several pieces and each readyRead adds to the
        // same buffer.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            // One request per connection: later bytes must not dispatch the same head again.
            disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            dispatch(socket, *head);
        });
    }
}

void PageServer::dispatch(QTcpSocket* socket, const QByteArray& head)
{
    m_requests.append(head);
    // "GET /path?query HTTP/1.1", or the absolute form a proxy receives.
    const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
    const QByteArray path = QUrl::fromEncoded(target).path(QUrl::FullyEncoded).toLatin1();
    ++m_hits[path];
    const Handler handler = m_handlers.value(path, send(response("404 Not Found", "none")));
    handler(socket);
}

QByteArray PageServer::response(const QByteArray& status, const QByteArray& body,
                                const QList<QByteArray>& headers)
{
    QByteArray bytes = "HTTP/1.1 " + status + "\r\n";
    for (const QByteArray& header : headers)
        bytes += header + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    return bytes + body;
}

PageServer::Handler PageServer::send(const QByteArray& bytes)
{
    return [bytes](QTcpSocket* socket) {
        socket->write(bytes);
        // Closes only after the queued bytes have been written, so the answer is not cut short.
        socket->disconnectFromHost();
    };
}

PageServer::Handler PageServer::page(const QByteArray& body, const QList<QByteArray>& headers)
{
    return send(response("200 OK", body, headers));
}

PageServer::Handler PageServer::redirect(const QByteArray& status, const QByteArray& location)
{
    return send(response(status, QByteArray(), {"Location: " + location}));
}

PageServer::Handler PageServer::stall()
{
    return [](QTcpSocket*) {};
}

PageServer::Handler PageServer::resetAfter(const QByteArray& bytes)
{
    return [bytes](QTcpSocket* socket) {
        socket->write(bytes);
        // Hands the bytes to the system first, since abort() throws away what the socket still has
        // queued.
        socket->flush();
        // No lingering: the close sends RST instead of FIN.
        const linger abortive{1, 0};
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
        socket->abort();
    };
}

PageServer::Handler PageServer::trickle(const QByteArray& bytes, std::chrono::milliseconds interval)
{
    return [bytes, interval](QTcpSocket* socket) {
        // Owned by the socket, so it stops when the socket goes. With 3 bytes every 10 ms, the
        // bytes leave at about 10, 20 and 30 ms and the close follows at 40.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent] {
            if (*sent == bytes.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(bytes.mid((*sent)++, 1));
        });
        timer->start(interval);
    };
}

PageServer::Handler PageServer::endlessChunked()
{
    return [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        // 1820 copies of 9 bytes make 16380, just under the 16384 limit, so left() cuts no tag in
        // half. The chunk's size line is then "3ffc".
        const QByteArray chunk = QByteArray("<b>x</b> ").repeated(1820).left(16 * 1024);
        const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        auto sent = std::make_shared<qint64>(0);
        const auto feed = [socket, framed, sent] {
            // A backstop, so that a client that never stops reading ends the test anyway.
            constexpr qint64 backstop = qint64{64} * 1024 * 1024;
            // Keeps roughly 256 KiB queued at most, so a client that reads slowly does not make
            // the test's memory grow. Each bytesWritten signal tops the queue up again.
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 256 * 1024 && *sent < backstop) {
                socket->write(framed);
                *sent += framed.size();
            }
            // The closing zero-length chunk is never sent, so even at the backstop the body does
            // not end properly.
            if (*sent >= backstop && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    };
}

} // namespace pagetest
