#pragma once

// An HTTP (or HTTPS) server on 127.0.0.1 inside the test process. Each path
// answers with a behaviour the test picks: a canned answer, silence, a
// trickle, a reset midway, an endless body. Everything closes when the server
// is destroyed.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace pagetest {

class PageServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageServer)

public:
    // Runs once a request's head has arrived; the socket then belongs to the
    // handler until the server goes.
    using Handler = std::function<void(QTcpSocket* socket)>;

    explicit PageServer(const std::optional<QSslConfiguration>& tls = std::nullopt);
    ~PageServer() override;

    quint16 port() const;
    QString url(const QString& path) const;
    // Unknown paths answer 404.
    void on(const QByteArray& path, Handler handler);
    int hits(const QByteArray& path) const { return m_hits.value(path); }
    int connections() const { return m_connections; }
    // Every request head, as it arrived.
    QList<QByteArray> requests() const { return m_requests; }

    static QByteArray response(const QByteArray& status, const QByteArray& body,
                               const QList<QByteArray>& headers = {"Content-Type: text/html"});
    // Sends the bytes, then closes.
    static Handler send(const QByteArray& bytes);
    static Handler page(const QByteArray& body,
                        const QList<QByteArray>& headers = {"Content-Type: text/html"});
    static Handler redirect(const QByteArray& status, const QByteArray& location);
    // Never answers.
    static Handler stall();
    // Sends the bytes, then an abortive close (a TCP reset).
    static Handler resetAfter(const QByteArray& bytes);
    // One byte per interval.
    static Handler trickle(const QByteArray& bytes, std::chrono::milliseconds interval);
    // A chunked body that goes on until the client leaves (or a 64 MiB backstop).
    static Handler endlessChunked();

private:
    void accept();
    void dispatch(QTcpSocket* socket, const QByteArray& head);

    QTcpServer* m_server;
    QString m_scheme;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, int> m_hits;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};

// Content codings the server can send; the client has to undo them.
QByteArray gzipped(const QByteArray& data);
QByteArray deflated(const QByteArray& data); // the zlib format HTTP calls deflate

} // namespace pagetest
