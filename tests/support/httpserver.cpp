#include "httpserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace support {

namespace {

constexpr qint64 endlessBacklogBytes = 256 * 1024;

} // namespace

struct HttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray request;
    QTimer* pacer = nullptr;
    qsizetype sent = 0;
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

HttpServer::HttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
}

HttpServer::~HttpServer()
{
    for (auto& c : m_connections)
        if (c->socket)
            c->socket->abort();
}

QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpServer::serve(const QString& path, Reply reply)
{
    m_replies.insert(path, std::move(reply));
}

void HttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        Connection* c = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            c->request += c->socket->readAll();
            const qsizetype end = c->request.indexOf("\r\n\r\n");
            if (c->answered || end < 0)
                return;
            c->answered = true;
            const QList<QByteArray> line = c->request.left(c->request.indexOf("\r\n")).split(' ');
            const QString path = QString::fromLatin1(line.value(1));
            ++m_counts[path];
            answer(*c, path);
        });
    }
}

void HttpServer::answer(Connection& c, const QString& path)
{
    const Reply reply =
        m_replies.value(path, Reply::html("<html><body>not here</body></html>", "404 Not Found"));
    QTcpSocket* socket = c.socket;
    using D = Reply::Delivery;

    if (reply.delivery == D::silent)
        return;
    if (reply.delivery == D::closeEarly) {
        socket->disconnectFromHost();
        return;
    }

    QByteArray head = "HTTP/1.1 " + reply.status + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.delivery == D::endless)
        head += "Transfer-Encoding: chunked\r\n";
    else if (reply.delivery != D::stall)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    switch (reply.delivery) {
    case D::whole:
        socket->write(reply.body);
        socket->disconnectFromHost();
        break;
    case D::reset:
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->abort();
        break;
    case D::stall:
    case D::silent:
    case D::closeEarly:
        break;
    case D::trickle:
    case D::endless: {
        c.pacer = new QTimer(socket);
        const bool endless = reply.delivery == D::endless;
        const QByteArray body = reply.body.isEmpty() ? QByteArray("x") : reply.body;
        connect(c.pacer, &QTimer::timeout, socket, [&c, socket, body, endless] {
            if (endless) {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    c.pacer->stop();
                    return;
                }
                // The client sets the pace: a reader that stops reading must
                // not make this process hold the endless body instead.
                if (socket->bytesToWrite() < endlessBacklogBytes)
                    socket->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n");
                return;
            }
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
    }
}

} // namespace support
