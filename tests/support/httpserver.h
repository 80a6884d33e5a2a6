#pragma once

// A scripted HTTP (or HTTPS) server on 127.0.0.1 for tests: each path answers
// with a canned reply, delivered whole, slowly, or broken off, or is handed to
// the test's own handler. It lives inside the test process and closes every
// connection when it is destroyed.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace support {

struct Reply
{
    enum class Delivery {
        whole,      // head and body at once, then close
        raw,        // the body alone is the whole answer, head included, then close
        trickle,    // head, then the body one byte per interval, never quicker
        stall,      // head, then nothing until the connection is dropped by the client
        silent,     // accepts and never sends a byte
        reset,      // head and half the body, then an abortive close (RST)
        closeEarly, // closes before sending a byte
        endless,    // head, then chunks of the body forever (chunked), at the reader's pace
    };

    QByteArray status = "200 OK";
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "text/html"}};
    QByteArray body;
    Delivery delivery = Delivery::whole;
    int intervalMs = 1000; // trickle pacing

    static Reply html(const QByteArray& body, QByteArray status = "200 OK");
    static Reply redirect(const QByteArray& location, QByteArray status = "302 Found");
    static Reply raw(const QByteArray& bytes);

    // This reply, delivered another way; pacingMs is the trickle's interval.
    Reply delivered(Delivery how, int pacingMs = 1000) const;

    // Head and body as a whole delivery sends them.
    QByteArray message() const;
};

// Content codings the server can send; the client has to undo them.
QByteArray gzipped(const QByteArray& data);
QByteArray deflated(const QByteArray& data); // the zlib format HTTP calls deflate
// A gzip stream that unpacks to head followed by spaces, size bytes in all:
// a few megabytes that unpack past any size cap.
QByteArray gzipBomb(const QByteArray& head, qint64 size);

class HttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    // HTTPS with a certificate for 127.0.0.1 that the client trusts once
    // trustTheTrustedCertificate() has run, or one with a fault: self-signed
    // (untrusted), issued by the trusted one but expired, valid only from
    // 2098 on, for another name (vantorel.example) or for clients only, or
    // issued by an unknown one.
    enum class Tls {
        none,
        trusted,
        untrusted,
        expired,
        notYetValid,
        otherName,
        clientsOnly,
        unknownIssuer,
    };

    // Runs once a request's head has arrived; the socket then belongs to the
    // handler until the server goes.
    using Handler = std::function<void(QTcpSocket* socket)>;

    explicit HttpServer(Tls tls = Tls::none);
    ~HttpServer() override;

    QString url(const QString& path) const;
    quint16 port() const;

    // Requests are routed by the path of their target, without the query and
    // also in the absolute form a proxy receives. Paths that have no reply of
    // their own answer 404.
    void serve(const QString& path, Reply reply);
    void serve(const QString& path, Handler handler);
    int requests(const QString& path) const { return m_counts.value(path); }
    int connections() const { return m_connectionCount; }
    // Every request head, as it arrived.
    QList<QByteArray> heads() const { return m_heads; }

    // Makes the page loader trust Tls::trusted, and no other certificate.
    static void trustTheTrustedCertificate();
    // The configuration a TLS server of the tests presents.
    static QSslConfiguration tlsConfiguration(Tls tls);

private:
    struct Connection;
    void accept();
    void answer(Connection& connection, const QString& path);

    QTcpServer* m_server;
    QString m_scheme;
    QHash<QString, Reply> m_replies;
    QHash<QString, Handler> m_handlers;
    QHash<QString, int> m_counts;
    QList<QByteArray> m_heads;
    int m_connectionCount = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace support
