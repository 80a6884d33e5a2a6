#pragma once

// A scripted HTTP server on 127.0.0.1 for tests: each path answers with a
// canned reply, delivered whole, slowly, or broken off. It lives inside the
// test process and closes every connection when it is destroyed.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace support {

struct Reply
{
    enum class Delivery {
        whole,      // head and body at once, then close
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
    int intervalMs = 1000; // trickle and endless pacing

    static Reply html(const QByteArray& body, QByteArray status = "200 OK");
    static Reply redirect(const QByteArray& location, QByteArray status = "302 Found");
};

class HttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    HttpServer();
    ~HttpServer() override;

    QString url(const QString& path) const;
    quint16 port() const { return m_server.serverPort(); }

    // Paths that have no reply of their own answer 404.
    void serve(const QString& path, Reply reply);
    int requests(const QString& path) const { return m_counts.value(path); }

private:
    struct Connection;
    void accept();
    void answer(Connection& connection, const QString& path);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_counts;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace support
