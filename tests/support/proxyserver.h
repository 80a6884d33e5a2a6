#pragma once

// A proxy on 127.0.0.1 for tests: HTTP (plain, or over TLS with any of the
// test certificates) or SOCKS (4, 4a, 5 and 5h on one port). It relays to
// the servers on 127.0.0.1 for real, a request given the whole address, a
// CONNECT tunnel or a SOCKS connection, or fails in one way of its own. It
// lives inside the test process and closes every connection when destroyed.
//
// Names it is asked to reach: localhost, server.test and every loopback
// address are 127.0.0.1; any other it cannot find (SOCKS 4a answers 91, 5h "host
// unreachable").

#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>

#include "httpserver.h"

class QTcpServer;

namespace support {

class ProxyServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyServer)

public:
    enum class Kind { http, socks };
    enum class Fault {
        none,          // relays
        closes,        // closes once the request (SOCKS: the greeting) has come, answering nothing
        answers,       // HTTP: answers every request, CONNECT too, with its own bytes
        refusesTarget, // SOCKS: says the server refused the connection (4: 91, 5: 5)
        rejectsLogin,  // SOCKS 5: rejects the user and password it asked for
    };

    // What a SOCKS client asked for.
    struct SocksRequest
    {
        QByteArray user;
        QByteArray password;
        QByteArray host; // the name, or the address in text
        bool byName = false;
        quint16 port = 0;
    };

    explicit ProxyServer(Kind kind, HttpServer::Tls tls = HttpServer::Tls::none);
    ~ProxyServer() override;

    // answer: the bytes Fault::answers sends, head and all.
    void setFault(Fault fault, const QByteArray& answer = QByteArray());
    quint16 port() const;
    // scheme://127.0.0.1:port, for a proxy variable.
    QByteArray address(const QByteArray& scheme) const;
    int connections() const { return m_connectionCount; }
    const std::vector<SocksRequest>& socksRequests() const { return m_socksRequests; }

private:
    struct Connection;
    void accept();
    // Consumes one message once it has arrived whole; false while waiting.
    bool advance(const std::shared_ptr<Connection>& c);
    bool advanceHttp(const std::shared_ptr<Connection>& c);
    bool advanceSocks(const std::shared_ptr<Connection>& c);
    bool socks4(const std::shared_ptr<Connection>& c);
    // Connects to the target; once connected, sends greeting to the client
    // and first to the target, then relays both ways. failed runs instead
    // when the target cannot be reached.
    void relay(const std::shared_ptr<Connection>& c, const QByteArray& host, quint16 port,
               const QByteArray& greeting, const QByteArray& first, const QByteArray& failed);

    Kind m_kind;
    QTcpServer* m_server;
    Fault m_fault = Fault::none;
    QByteArray m_answer;
    int m_connectionCount = 0;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<SocksRequest> m_socksRequests;
};

} // namespace support
