#include "proxyserver.h"

#include <cstring>
#include <optional>
#include <utility>

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

namespace support {

namespace {

// Every loopback address is 127.0.0.1, where the tests' servers listen: a
// client that looked localhost up may hand on ::1.
std::optional<QHostAddress> lookUp(const QByteArray& host)
{
    if (host == "localhost" || host == "server.test" ||
        QHostAddress(QString::fromLatin1(host)).isLoopback())
        return QHostAddress(QHostAddress::LocalHost);
    return std::nullopt;
}

} // namespace

struct ProxyServer::Connection
{
    // SOCKS 5 goes through request, credentials (when a password is offered) and socksRequest;
    // HTTP and SOCKS 4 leave request directly. done means no more parsing, which also covers the
    // time while the target is being connected.
    enum class Stage { request, credentials, socksRequest, relaying, done };

    // The sockets have Qt parents that may delete them first; the pointers then turn null, which
    // is why the handlers in relay() test them.
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> target;
    QByteArray buffer; // from the client, not yet handled or relayed
    Stage stage = Stage::request;
    SocksRequest socks;
};

ProxyServer::ProxyServer(Kind kind, HttpServer::Tls tls) : m_kind(kind)
{
    if (tls == HttpServer::Tls::none) {
        m_server = new QTcpServer(this);
    } else {
        // QSslServer announces a socket only after its TLS handshake, so accept() reads decrypted
        // bytes and failed handshakes are not counted.
        auto* server = new QSslServer(this);
        server->setSslConfiguration(HttpServer::tlsConfiguration(tls));
        m_server = server;
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ProxyServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

ProxyServer::~ProxyServer()
{
    for (const auto& c : m_connections) {
        if (c->target)
            c->target->abort();
        if (c->client)
            c->client->abort();
    }
}

void ProxyServer::setFault(Fault fault, const QByteArray& answer)
{
    m_fault = fault;
    m_answer = answer;
}

quint16 ProxyServer::port() const
{
    return m_server->serverPort();
}

QByteArray ProxyServer::address(const QByteArray& scheme) const
{
    return scheme + "://127.0.0.1:" + QByteArray::number(port());
}

void ProxyServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        auto c = std::make_shared<Connection>();
        c->client = socket;
        m_connections.push_back(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            const QByteArray data = c->client->readAll();
            if (c->stage == Connection::Stage::relaying) {
                if (c->target)
                    c->target->write(data);
                return;
            }
            c->buffer += data;
            // One read may hold several messages, such as a SOCKS 5 greeting with the request
            // right behind it, and no further readyRead comes for bytes already read. So advance()
            // is called until it has nothing whole left.
            while (c->stage != Connection::Stage::done && c->stage != Connection::Stage::relaying &&
                   advance(c)) {
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [c] {
            if (c->target)
                c->target->disconnectFromHost();
        });
    }
}

bool ProxyServer::advance(const std::shared_ptr<Connection>& c)
{
    if (m_fault == Fault::closes) {
        c->stage = Connection::Stage::done;
        c->client->disconnectFromHost();
        return false;
    }
    return m_kind == Kind::http ? advanceHttp(c) : advanceSocks(c);
}

bool ProxyServer::advanceHttp(const std::shared_ptr<Connection>& c)
{
    const qsizetype end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    if (m_fault == Fault::answers) {
        c->stage = Connection::Stage::done;
        c->client->write(m_answer);
        c->client->disconnectFromHost();
        return false;
    }
    const QByteArray head = c->buffer.left(end + 4);
    const QByteArray rest = c->buffer.mid(end + 4);
    // Emptied before relay() so that the buffer collects only what comes after rest; relay() later
    // joins the two in that order.
    c->buffer.clear();
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> line = head.left(lineEnd).split(' ');
    const QByteArray badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n";
    // value() gives an empty array for a missing word, so a short request line does not index past
    // the list. CONNECT server.test:443 splits at the last colon into the host and 443.
    if (line.value(0) == "CONNECT") {
        const QByteArray authority = line.value(1);
        const qsizetype colon = authority.lastIndexOf(':');
        relay(c, authority.left(colon), authority.mid(colon + 1).toUShort(),
              "HTTP/1.1 200 Connection established\r\n\r\n", rest, badGateway);
        return false;
    }
    // The whole address: the server is sent its path.
    const QUrl url = QUrl::fromEncoded(line.value(1));
    // For host server.test, port 8080, path /page and query x=1, a GET is passed on as GET
    // /page?x=1 HTTP/1.1, with the headers as they came. The greeting is empty, so the client sees
    // only the server's own answer.
    const QByteArray target =
        url.path(QUrl::FullyEncoded).toLatin1() +
        (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
    const QByteArray request =
        line.value(0) + ' ' + target + ' ' + line.value(2) + head.mid(lineEnd) + rest;
    relay(c, url.host().toLatin1(), static_cast<quint16>(url.port(80)), QByteArray(), request,
          badGateway);
    return false;
}

bool ProxyServer::advanceSocks(const std::shared_ptr<Connection>& c)
{
    const QByteArray& b = c->buffer;
    const auto byte = [&b](qsizetype i) { return static_cast<quint8>(b.at(i)); };
    switch (c->stage) {
    case Connection::Stage::request: {
        // The first byte is the protocol version, which lets SOCKS 4 and 5 share one port.
        if (!b.isEmpty() && byte(0) == 4)
            return socks4(c);
        if (b.size() < 2 || b.size() < 2 + byte(1))
            return false;
        // Password authentication when offered, as a proxy with users asks.
        const bool password = b.mid(2, byte(1)).contains('\x02');
        c->client->write(QByteArray("\x05") + (password ? '\x02' : '\x00'));
        c->stage = password ? Connection::Stage::credentials : Connection::Stage::socksRequest;
        c->buffer.remove(0, 2 + byte(1));
        return true;
    }
    case Connection::Stage::credentials: {
        // Each test guards the byte the next one reads. For user ab and password xyz the second
        // length is at 2 + 2 = 4, the password starts at 3 + 2 = 5, and the message is whole at 3
        // + 2 + 3 = 8 bytes.
        if (b.size() < 2 || b.size() < 3 + byte(1) || b.size() < 3 + byte(1) + byte(2 + byte(1)))
            return false;
        const qsizetype userSize = byte(1);
        const qsizetype passwordSize = byte(2 + userSize);
        c->socks.user = b.mid(2, userSize);
        c->socks.password = b.mid(3 + userSize, passwordSize);
        c->buffer.remove(0, 3 + userSize + passwordSize);
        if (m_fault == Fault::rejectsLogin) {
            c->stage = Connection::Stage::done;
            c->client->write(QByteArray("\x01\x01", 2));
            c->client->disconnectFromHost();
            return false;
        }
        c->client->write(QByteArray("\x01\x00", 2));
        c->stage = Connection::Stage::socksRequest;
        return true;
    }
    case Connection::Stage::socksRequest: {
        if (b.size() < 5)
            return false;
        const quint8 type = byte(3);
        // An IPv4 address takes 4 bytes, an IPv6 one 16, and a name its length byte plus that
        // many: server.test is 1 + 11 = 12, so the port is at 4 + 12 = 16 and the message ends at
        // 18.
        const qsizetype addressSize = type == 1 ? 4 : type == 4 ? 16 : 1 + byte(4);
        if (b.size() < 4 + addressSize + 2)
            return false;
        const QByteArray address = b.mid(4, addressSize);
        SocksRequest& r = c->socks;
        if (type == 3) {
            r.host = address.mid(1);
            r.byName = true;
        } else if (type == 1) {
            r.host =
                QHostAddress(qFromBigEndian<quint32>(address.constData())).toString().toLatin1();
        } else {
            Q_IPV6ADDR v6;
            std::memcpy(v6.c, address.constData(), sizeof v6.c);
            r.host = QHostAddress(v6).toString().toLatin1();
        }
        r.port = qFromBigEndian<quint16>(b.constData() + 4 + addressSize);
        // Recorded before the target is looked up, so a refused or unknown one appears in
        // socksRequests() too.
        m_socksRequests.push_back(r);
        const QByteArray rest = b.mid(4 + addressSize + 2);
        c->buffer.clear();
        // Reply codes: 0 granted, 4 host unreachable, 5 connection refused.
        const auto reply = [](char code) {
            return QByteArray("\x05") + code + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
        };
        if (m_fault == Fault::refusesTarget || !lookUp(r.host)) {
            c->stage = Connection::Stage::done;
            c->client->write(reply(m_fault == Fault::refusesTarget ? '\x05' : '\x04'));
            c->client->disconnectFromHost();
            return false;
        }
        relay(c, r.host, r.port, reply('\x00'), rest, reply('\x05'));
        return false;
    }
    case Connection::Stage::relaying:
    case Connection::Stage::done:
        break;
    }
    return false;
}

// VN 4, CD 1, port, address, user id and NUL; for 4a the address is 0.0.0.x
// and the name and a NUL follow.
bool ProxyServer::socks4(const std::shared_ptr<Connection>& c)
{
    const QByteArray& b = c->buffer;
    // The user id starts at byte 8; searching from there keeps zero bytes in the port or address
    // from being taken for its end.
    const qsizetype userEnd = b.indexOf('\0', 8);
    if (b.size() < 9 || userEnd < 0)
        return false;
    const quint32 ip = qFromBigEndian<quint32>(b.constData() + 4);
    qsizetype end = userEnd;
    SocksRequest& r = c->socks;
    if (ip > 0 && ip < 256) {
        end = b.indexOf('\0', userEnd + 1);
        if (end < 0)
            return false;
        r.host = b.mid(userEnd + 1, end - userEnd - 1);
        r.byName = true;
    } else {
        r.host = QHostAddress(ip).toString().toLatin1();
    }
    r.user = b.mid(8, userEnd - 8);
    r.port = qFromBigEndian<quint16>(b.constData() + 2);
    m_socksRequests.push_back(r);
    const QByteArray rest = b.mid(end + 1);
    c->buffer.clear();
    // 90 granted, 91 rejected or failed.
    const QByteArray granted("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);
    const QByteArray rejected("\x00\x5B\x00\x00\x00\x00\x00\x00", 8);
    if (m_fault == Fault::refusesTarget || !lookUp(r.host)) {
        c->stage = Connection::Stage::done;
        c->client->write(rejected);
        c->client->disconnectFromHost();
        return false;
    }
    relay(c, r.host, r.port, granted, rest, rejected);
    return false;
}

void ProxyServer::relay(const std::shared_ptr<Connection>& c, const QByteArray& host, quint16 port,
                        const QByteArray& greeting, const QByteArray& first,
                        const QByteArray& failed)
{
    const std::optional<QHostAddress> address = lookUp(host);
    c->stage = Connection::Stage::done;
    if (!address) {
        c->client->write(failed);
        c->client->disconnectFromHost();
        return;
    }
    auto* target = new QTcpSocket(c->client);
    c->target = target;
    connect(target, &QTcpSocket::connected, this, [c, greeting, first] {
        if (!c->client || !c->target)
            return;
        // The client must have the greeting before any byte from the target. The target gets
        // first, then whatever was collected while connecting, and only with the buffer empty may
        // readyRead pass bytes on directly; otherwise they would overtake older ones.
        c->client->write(greeting);
        c->target->write(first + std::exchange(c->buffer, QByteArray()));
        c->stage = Connection::Stage::relaying;
    });
    connect(target, &QTcpSocket::errorOccurred, this, [c, failed] {
        // Once relaying, a failure answer would land in the middle of the server's data; the
        // disconnected handler ends the connection instead.
        if (c->stage == Connection::Stage::relaying || !c->client)
            return;
        c->client->write(failed);
        c->client->disconnectFromHost();
    });
    connect(target, &QTcpSocket::readyRead, this, [c] {
        if (c->client && c->target)
            c->client->write(c->target->readAll());
    });
    // Either side's end ends the other.
    connect(target, &QTcpSocket::disconnected, this, [c] {
        if (c->client)
            c->client->disconnectFromHost();
    });
    // What the client sends meanwhile waits in c->buffer.
    target->connectToHost(*address, port);
}

} // namespace support
