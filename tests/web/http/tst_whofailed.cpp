// Who failed, as the reason says it: one row for each way to a failure that
// a server and a proxy in this process can take, with no proxy and through
// http, https, socks4, socks4a, socks5 and socks5h proxies that relay to the
// server for real. Each row says what the server or the proxy does, and the
// reason names the side that failed, or "the server or the proxy" where the
// loader cannot know.
#include <chrono>
#include <memory>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <curl/curl.h>

#include "httpserver.h"
#include "pages.h"
#include "proxyserver.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::ProxyServer;
using support::Reply;
using web::PageLoader;
using Tls = HttpServer::Tls;

namespace {

// What the server sends for /page; replyFor() turns the value into a reply. Even the mildest
// choice, answers403, is a failure, because paths() requires the load to fail before it looks at
// the reason.
enum class Server {
    answers403,
    closesAtOnce,
    closesAfterAnInterimAnswer,
    resetsMidBody,
    sendsJunk,
    damagesAChunk,
    sendsTwoLengths,
    sendsAnUnreadableTransferCoding,
    sendsAnUnknownContentCoding,
    sendsAHugeHead,
};

// What the proxy does; paths() carries it out. portClosed and nameUnknown change nothing but the
// address given to the loader, so the ProxyServer started for the row is not contacted; the faults
// further down are set on that ProxyServer.
enum class Proxy {
    relays,
    portClosed,
    nameUnknown,
    closesAtOnce,
    answers403,
    answers407,
    cutsItsAnswerShort,
    refusesTheServer, // SOCKS
    rejectsTheLogin,  // SOCKS 5
};

// One row's setup. The rows use designated initializers, which must follow the order of
// declaration, so moving a field breaks the rows that name it. Path{} is an http page loaded
// without a proxy from a server that answers 403.
struct Path
{
    // Also the scheme written into the proxy's address. While it is empty, paths() reads none of
    // proxyDoes, proxyTls and noProxy.
    QByteArray proxy = {}; // its scheme; empty: no proxy
    Proxy proxyDoes = Proxy::relays;
    Tls proxyTls = Tls::trusted; // of an https proxy; none: it speaks plain HTTP
    bool https = false;          // the page's scheme
    Server serverDoes = Server::answers403;
    Tls serverTls = Tls::trusted; // of an https page; none: it speaks plain HTTP
    // Goes into the page's address and nowhere else: the server stays on this machine whatever
    // stands here, so nowhere.test makes the lookup fail and not the connection.
    QString host = u"127.0.0.1"_s;
    QByteArray noProxy = {};
    // Wins over serverTls when paths() picks the port.
    bool serverPortClosed = false;
};

// Builds the reply for one fault. The raw replies carry their own status line and headers, so each
// can break one rule of HTTP and keep the rest intact. The switch has no default, which lets a
// compiler warn when a new enumerator has no case.
Reply replyFor(Server does)
{
    switch (does) {
    case Server::answers403:
        return Reply::html("", "403 Forbidden");
    case Server::closesAtOnce:
        return Reply().delivered(Reply::Delivery::closeEarly);
    case Server::resetsMidBody:
        return Reply::html(QByteArray(10000, ' ') + support::versionPage("half"))
            .delivered(Reply::Delivery::reset);
    // Does not begin with "HTTP/", so there is no status line to read.
    case Server::sendsJunk:
        return Reply::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n\x01\x02garbage");
    // The head is well formed and only the chunk size is wrong: with 3 in place of zz, the body
    // would be the valid chunk "abc" followed by the closing empty chunk.
    case Server::damagesAChunk:
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                          "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n");
    // A 1xx answer announces a final one. Nothing follows this 103, so the exchange ends with a
    // complete head but no final answer.
    case Server::closesAfterAnInterimAnswer:
        return Reply::raw("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n");
    // The lengths 3 and 4 contradict each other, and the four bytes of "abcd" fit only the second,
    // so the end of the body is ambiguous.
    case Server::sendsTwoLengths:
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd");
    // No body follows the head, so the failure has to come from the coding named in the header,
    // not from data that fails to decode.
    case Server::sendsAnUnreadableTransferCoding:
        return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n");
    // The header alone makes the fault: the page is not compressed here, and the coding's name,
    // br, is what the expected reason quotes.
    case Server::sendsAnUnknownContentCoding: {
        Reply reply = Reply::html(support::versionPage("1"));
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("br")));
        return reply;
    }
    case Server::sendsAHugeHead: {
        Reply reply = Reply::html(support::versionPage("1"));
        // 400 values of 1000 bytes make 400,000 bytes, well over 300 KiB, which is 307,200. With
        // names and separators a header takes about 1,017 bytes, so 300 of them would still fall
        // just short.
        for (int i = 0; i < 400; ++i)
            reply.headers.append(
                qMakePair("X-Padding-" + QByteArray::number(i), QByteArray(1000, 'h')));
        return reply;
    }
    }
    // Reached only with a value outside the enumerators; without it the function could run off its
    // end, which is undefined for a function that returns a value.
    return Reply();
}

// A server that speaks plain HTTP at once, where TLS was expected.
class PlainSpeaker final : public QObject
{
public:
    // Listens on a free port that the system picks and answers from the event loop of the thread
    // that made it, so that loop must run while a client waits.
    PlainSpeaker()
    {
        // Writes without reading first: the client's opening TLS message gets plain text in
        // return, which ends its handshake.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may find several connections waiting, so the loop goes on until the queue
            // returns null. The sockets are children of the server and are deleted with it at the
            // latest.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                // Closes only after the bytes just written have been sent.
                socket->disconnectFromHost();
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on 127.0.0.1");
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Finds a port where nothing listens: the system assigns a free one, its number is read, and the
// listener closes as the function returns, so a connection to it is refused. The number is not
// reserved afterwards, so fetch it just before use.
quint16 closedPort()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1");
    return closed.serverPort();
}

// Asks the libcurl loaded at run time, not the headers compiled against. The version is packed as
// one byte each for major, minor and patch: 8.7.0 is 0x080700, and 8.17.0 is 0x081100, since 17 is
// 0x11.
bool curlIsAtLeast(unsigned int version)
{
    return curl_version_info(CURLVERSION_NOW)->version_num >= version;
}

} // namespace

// Stands at global scope, outside the unnamed namespace, because the macro specializes a template
// of Qt's.
Q_DECLARE_METATYPE(Path)

class TestWhoFailed final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // Qt Test pairs this with paths() by the _data suffix and then runs paths() once for each row.
    void paths_data();
    void paths();
};

// cleanup() runs only after a row, so the first row needs the proxy variables cleared here; one
// inherited from the shell would send the rows without a proxy through it.
void TestWhoFailed::initTestCase()
{
    HttpServer::trustTheTrustedCertificate();
    support::clearProxyEnvironment();
}

// Runs after every row, also when a check has made paths() return early. Rows with and without a
// proxy alternate in the table, so a variable left set would change the path of the next row.
void TestWhoFailed::cleanup()
{
    support::clearProxyEnvironment();
}

// Pairs a setup with the full text of the reason, which paths() compares exactly except for the
// clients-only certificate. A row's name begins with the proxy's scheme, or "none", and the column
// names must match those that paths() fetches.
void TestWhoFailed::paths_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("reason");

    // Expected where this side looks the host up itself: without a proxy, and with socks4 and
    // socks5.
    const QString named = u"the name nowhere.test was not found"_s;
    const QString forbidden = u"the server answered 403 Forbidden"_s;
    const QString eitherForbidden = u"the server or the proxy answered 403 Forbidden"_s;
    const QString notANumber = u"chunked answer is damaged: a chunk size is not a number"_s;
    // This and the next string stop after "certificate " so that a row can append the fault; the
    // trailing space belongs to the sentence.
    const QString server = u"the secure connection to the server failed: its certificate "_s;
    const QString proxy = u"the secure connection to the proxy failed: its certificate "_s;
    const QString proxyRefused = u"the proxy refused the connection"_s;
    const QString couldNotConnect = u"the proxy could not connect to the server"_s;
    // For a close that reaches the loader through a tunnel or a SOCKS relay: either end may have
    // caused it, and both look the same from here.
    const QString eitherClosed =
        u"the server or the proxy closed the connection without answering"_s;
    // libcurl 8.7 on says whether it went through the proxy, which a no_proxy
    // list otherwise leaves to libcurl alone.
    const bool told = curlIsAtLeast(0x080700);

    // No proxy: every fault is the server's.
    QTest::newRow("none: the name is not found") << Path{.host = u"nowhere.test"_s} << named;
    QTest::newRow("none: the server's port is closed")
        << Path{.serverPortClosed = true} << u"the server refused the connection"_s;
    QTest::newRow("none: the server closes without answering")
        << Path{.serverDoes = Server::closesAtOnce}
        << u"the server closed the connection without answering"_s;
    QTest::newRow("none: the server resets the connection mid-body")
        << Path{.serverDoes = Server::resetsMidBody} << u"the connection to the server broke off"_s;
    QTest::newRow("none: the server answers 403") << Path{} << forbidden;
    QTest::newRow("none: the server sends no HTTP")
        << Path{.serverDoes = Server::sendsJunk} << u"the server's answer is not HTTP"_s;
    QTest::newRow("none: the server damages a chunk")
        << Path{.serverDoes = Server::damagesAChunk} << u"the server's "_s + notANumber;
    QTest::newRow("none: the server's certificate has expired")
        << Path{.https = true, .serverTls = Tls::expired} << server + u"has expired"_s;
    QTest::newRow("none: the server's certificate is not valid yet")
        << Path{.https = true, .serverTls = Tls::notYetValid} << server + u"is not valid yet"_s;
    QTest::newRow("none: the server's certificate is self-signed")
        << Path{.https = true, .serverTls = Tls::untrusted} << server + u"is self-signed"_s;
    QTest::newRow("none: the server's certificate is from an unknown issuer")
        << Path{.https = true, .serverTls = Tls::unknownIssuer}
        << server + u"is from an unknown issuer"_s;
    // Any other fault in libcurl's words, which carry OpenSSL's: 7.88 "SSL
    // certificate problem: unsuitable certificate purpose", 8.17 on "SSL
    // certificate OpenSSL verify result: unsuitable certificate purpose (26)".
    QTest::newRow("none: the server's certificate is for clients only")
        << Path{.https = true, .serverTls = Tls::clientsOnly}
        << server + u"is not trusted (SSL certificate "_s;
    // Tls::none on an https page makes paths() use the port of PlainSpeaker instead of that of the
    // HttpServer.
    QTest::newRow("none: the server speaks no TLS")
        << Path{.https = true, .serverTls = Tls::none}
        << u"the secure connection to the server failed: the handshake failed"_s;
    QTest::newRow("none: the server's certificate is for another name")
        << Path{.https = true, .serverTls = Tls::otherName}
        << server + u"is issued for another name than 127.0.0.1"_s;

    // Faults of the answer itself, told of whoever can have written it:
    // through an http proxy that may be the proxy, through SOCKS it is the
    // server; a close after an interim answer is an http proxy's own, and
    // through SOCKS the server's or the proxy's.
    struct AnswerFault
    {
        // Completes "the server ..." in the row's name, so it is a verb phrase.
        const char* name;
        Server does;
        QString direct;
        QString throughHttp;
        QString throughSocks;
    };
    // These endings start with a space because the table puts the subject in front: "the server" +
    // interim, but "the server's" + lengths.
    const QString interim =
        u" closed the connection after an interim answer, before its final one"_s;
    const QString lengths = u" answer has an invalid Content-Length"_s;
    const QString coding = u" sent the page in a transfer coding that cannot be read"_s;
    const QString unknown = u" sent the page in an unknown coding: br"_s;
    const QString head = u" answer is larger than 300 KiB"_s;
    const AnswerFault answerFaults[] = {
        {"closes after an interim answer", Server::closesAfterAnInterimAnswer,
         u"the server"_s + interim, u"the proxy"_s + interim,
         u"the server or the proxy"_s + interim},
        {"sends two lengths", Server::sendsTwoLengths, u"the server's"_s + lengths,
         u"the server's or the proxy's"_s + lengths, u"the server's"_s + lengths},
        {"sends gzip, chunked", Server::sendsAnUnreadableTransferCoding, u"the server"_s + coding,
         u"the server or the proxy"_s + coding, u"the server"_s + coding},
        {"sends an unknown content coding", Server::sendsAnUnknownContentCoding,
         u"the server"_s + unknown, u"the server or the proxy"_s + unknown,
         u"the server"_s + unknown},
        {"sends a head over 300 KiB", Server::sendsAHugeHead, u"the head of the server's"_s + head,
         u"the head of the server's or the proxy's"_s + head, u"the head of the server's"_s + head},
    };
    // Five faults over three routes give fifteen rows, such as "socks5: the server sends two
    // lengths".
    for (const AnswerFault& fault : answerFaults) {
        QTest::addRow("none: the server %s", fault.name)
            << Path{.serverDoes = fault.does} << fault.direct;
        QTest::addRow("http: the server %s", fault.name)
            << Path{.proxy = "http", .serverDoes = fault.does} << fault.throughHttp;
        QTest::addRow("socks5: the server %s", fault.name)
            << Path{.proxy = "socks5", .serverDoes = fault.does} << fault.throughSocks;
    }

    // An http proxy given the whole address: it may write any answer itself.
    QTest::newRow("http: the proxy's name is not found")
        << Path{.proxy = "http", .proxyDoes = Proxy::nameUnknown}
        << u"the proxy's name nowhere.test was not found"_s;
    QTest::newRow("http: the proxy's port is closed")
        << Path{.proxy = "http", .proxyDoes = Proxy::portClosed} << proxyRefused;
    QTest::newRow("http: the proxy closes without answering")
        << Path{.proxy = "http", .proxyDoes = Proxy::closesAtOnce}
        << u"the proxy closed the connection without answering"_s;
    QTest::newRow("http: the proxy answers 403 itself")
        << Path{.proxy = "http", .proxyDoes = Proxy::answers403} << eitherForbidden;
    // The same reason as in the row where the proxy answers 403 itself: the two answers look alike
    // to the loader, so it may not pick a side.
    QTest::newRow("http: the server answers 403") << Path{.proxy = "http"} << eitherForbidden;
    // Unlike 403, the status 407 is by definition a proxy's, so the reason can name the proxy.
    QTest::newRow("http: the proxy wants credentials")
        << Path{.proxy = "http", .proxyDoes = Proxy::answers407}
        << u"the proxy answered 407 Proxy Authentication Required"_s;
    // The loader's only connection is the one to the proxy, and that is the one it sees close, so
    // the proxy is named although the server closed first.
    QTest::newRow("http: the server closes without answering")
        << Path{.proxy = "http", .serverDoes = Server::closesAtOnce}
        << u"the proxy closed the connection without answering"_s;
    QTest::newRow("http: the server sends no HTTP")
        << Path{.proxy = "http", .serverDoes = Server::sendsJunk}
        << u"the server's or the proxy's answer is not HTTP"_s;
    QTest::newRow("http: the server damages a chunk")
        << Path{.proxy = "http", .serverDoes = Server::damagesAChunk}
        << u"the server's or the proxy's "_s + notANumber;
    // The list does not match the host, so the proxy is used and refuses. Before libcurl 8.7 the
    // loader cannot tell which side it tried to reach and has to name both.
    QTest::newRow("http, a no_proxy list: the proxy's port is closed")
        << Path{.proxy = "http", .proxyDoes = Proxy::portClosed, .noProxy = "other.test"}
        << (told ? proxyRefused : u"the server or the proxy refused the connection"_s);
    // The reverse case: the list matches the host, the proxy is passed by, and the refusal comes
    // from the server's closed port.
    QTest::newRow("http, a no_proxy list naming the host: the server's port is closed")
        << Path{.proxy = "http", .noProxy = "127.0.0.1", .serverPortClosed = true}
        << (told ? u"the server refused the connection"_s
                 : u"the server or the proxy refused the connection"_s);
    QTest::newRow("http, a no_proxy list: the server answers 403")
        << Path{.proxy = "http", .noProxy = "other.test"} << eitherForbidden;

    // An https page through an http proxy: CONNECT, then TLS to the server.
    QTest::newRow("http, https page: the proxy's port is closed")
        << Path{.proxy = "http", .proxyDoes = Proxy::portClosed, .https = true} << proxyRefused;
    QTest::newRow("http, https page: the proxy wants credentials for the tunnel")
        << Path{.proxy = "http", .proxyDoes = Proxy::answers407, .https = true}
        << u"the proxy answered 407 Proxy Authentication Required"_s;
    // The answer to CONNECT comes before any TLS with the server, so this 403 can only be the
    // proxy's, whereas for an http page it could be from either.
    QTest::newRow("http, https page: the proxy refuses the tunnel")
        << Path{.proxy = "http", .proxyDoes = Proxy::answers403, .https = true}
        << u"the proxy answered 403 Forbidden"_s;
    QTest::newRow("http, https page: the proxy closes instead of answering CONNECT")
        << Path{.proxy = "http", .proxyDoes = Proxy::closesAtOnce, .https = true}
        << u"the proxy closed the connection instead of opening a tunnel to the server"_s;
    QTest::newRow("http, https page: the proxy closes while answering CONNECT")
        << Path{.proxy = "http", .proxyDoes = Proxy::cutsItsAnswerShort, .https = true}
        << u"the proxy closed the connection instead of opening a tunnel to the server"_s;
    QTest::newRow("http, https page: the server's certificate has expired")
        << Path{.proxy = "http", .https = true, .serverTls = Tls::expired}
        << server + u"has expired"_s;
    // This 403 arrives inside the TLS session with the server, which the proxy only relays, so the
    // server alone can have written it. A no_proxy list does not change that, as a later row
    // checks.
    QTest::newRow("http, https page: the server answers 403")
        << Path{.proxy = "http", .https = true} << forbidden;
    QTest::newRow("http, https page: the server closes without answering")
        << Path{.proxy = "http", .https = true, .serverDoes = Server::closesAtOnce} << eitherClosed;
    QTest::newRow("http, https page, a no_proxy list: the server answers 403")
        << Path{.proxy = "http", .https = true, .noProxy = "other.test"} << forbidden;

    // A proxy reached over TLS: its own certificate first.
    QTest::newRow("https: the proxy's certificate has expired")
        << Path{.proxy = "https", .proxyTls = Tls::expired} << proxy + u"has expired"_s;
    QTest::newRow("https: the proxy's certificate is for another name")
        << Path{.proxy = "https", .proxyTls = Tls::otherName}
        << proxy + u"is issued for another name than 127.0.0.1"_s;
    // TLS ends at the proxy here and the page itself is plain http, so the proxy could still have
    // written the answer.
    QTest::newRow("https: the server answers 403") << Path{.proxy = "https"} << eitherForbidden;
    QTest::newRow("https, https page: the proxy's certificate is self-signed")
        << Path{.proxy = "https", .proxyTls = Tls::untrusted, .https = true}
        << proxy + u"is self-signed"_s;
    QTest::newRow("https, https page: the proxy's certificate is from an unknown issuer")
        << Path{.proxy = "https", .proxyTls = Tls::unknownIssuer, .https = true}
        << proxy + u"is from an unknown issuer"_s;
    // Inside an https proxy's TLS, libcurl before 8.17 ends a failed check of
    // the server's certificate as a failed handshake, with no verify result.
    QTest::newRow("https, https page: the server's certificate is not valid yet")
        << Path{.proxy = "https", .https = true, .serverTls = Tls::notYetValid}
        << (curlIsAtLeast(0x081100)
                ? server + u"is not valid yet"_s
                : u"the secure connection to the server failed: the handshake failed"_s);
    QTest::newRow("https, https page: the server answers 403")
        << Path{.proxy = "https", .https = true} << forbidden;
    QTest::newRow("https, https page: the server speaks no TLS")
        << Path{.proxy = "https", .https = true, .serverTls = Tls::none}
        << u"the secure connection to the server failed: the handshake failed"_s;
    // With proxyTls none, paths() puts the address of PlainSpeaker in place of the proxy's, so the
    // loader starts TLS and gets plain text back.
    QTest::newRow("https: the proxy speaks no TLS")
        << Path{.proxy = "https", .proxyTls = Tls::none}
        << u"the secure connection to the proxy failed: the handshake failed"_s;
    // Before libcurl 8.7 the expected reason loses the expiry as well as the side, and says only
    // that the certificate is not trusted.
    QTest::newRow("https, https page, a no_proxy list: the proxy's certificate has expired")
        << Path{.proxy = "https", .proxyTls = Tls::expired, .https = true, .noProxy = "other.test"}
        << (told ? proxy + u"has expired"_s
                 : u"the secure connection to the server or the proxy failed: its certificate is "
                   "not trusted"_s);
    QTest::newRow("https, https page: the proxy refuses the tunnel")
        << Path{.proxy = "https", .proxyDoes = Proxy::answers403, .https = true}
        << u"the proxy answered 403 Forbidden"_s;

    // SOCKS relays bytes and speaks no HTTP: the answer is the server's.
    // socks4 and socks5 look the name up here, socks4a and socks5h there.
    QTest::newRow("socks4: the name is not found")
        << Path{.proxy = "socks4", .host = u"nowhere.test"_s} << named;
    QTest::newRow("socks4: the proxy's port is closed")
        << Path{.proxy = "socks4", .proxyDoes = Proxy::portClosed} << proxyRefused;
    QTest::newRow("socks4: the proxy closes during the handshake")
        << Path{.proxy = "socks4", .proxyDoes = Proxy::closesAtOnce}
        << u"the proxy closed the connection"_s;
    QTest::newRow("socks4: the proxy cannot reach the server")
        << Path{.proxy = "socks4", .proxyDoes = Proxy::refusesTheServer} << couldNotConnect;
    QTest::newRow("socks4: the server answers 403") << Path{.proxy = "socks4"} << forbidden;
    QTest::newRow("socks4: the server closes without answering")
        << Path{.proxy = "socks4", .serverDoes = Server::closesAtOnce} << eitherClosed;
    // The proxy does the lookup and reports no more than a failed connection, so the reason
    // matches that of a server it cannot reach.
    QTest::newRow("socks4a: the proxy cannot find the name")
        << Path{.proxy = "socks4a", .host = u"nowhere.test"_s} << couldNotConnect;
    QTest::newRow("socks4a: the server answers 403") << Path{.proxy = "socks4a"} << forbidden;
    QTest::newRow("socks4a, https page: the server's certificate is self-signed")
        << Path{.proxy = "socks4a", .https = true, .serverTls = Tls::untrusted}
        << server + u"is self-signed"_s;
    QTest::newRow("socks5: the name is not found")
        << Path{.proxy = "socks5", .host = u"nowhere.test"_s} << named;
    QTest::newRow("socks5: the proxy rejects the login")
        << Path{.proxy = "socks5", .proxyDoes = Proxy::rejectsTheLogin}
        << u"the proxy did not accept the credentials it was given"_s;
    QTest::newRow("socks5: the proxy cannot reach the server")
        << Path{.proxy = "socks5", .proxyDoes = Proxy::refusesTheServer} << couldNotConnect;
    // Through an http proxy the same bytes are blamed on "the server's or the proxy's" answer; a
    // SOCKS proxy writes no HTTP, so here the server is named alone.
    QTest::newRow("socks5: the server sends no HTTP")
        << Path{.proxy = "socks5", .serverDoes = Server::sendsJunk}
        << u"the server's answer is not HTTP"_s;
    QTest::newRow("socks5, https page: the server's certificate is for another name")
        << Path{.proxy = "socks5", .https = true, .serverTls = Tls::otherName}
        << server + u"is issued for another name than 127.0.0.1"_s;
    QTest::newRow("socks5h: the proxy cannot find the name")
        << Path{.proxy = "socks5h", .host = u"nowhere.test"_s} << couldNotConnect;
    QTest::newRow("socks5h: the proxy closes during the handshake")
        << Path{.proxy = "socks5h", .proxyDoes = Proxy::closesAtOnce}
        << u"the proxy closed the connection"_s;
    QTest::newRow("socks5h: the server answers 403") << Path{.proxy = "socks5h"} << forbidden;
}

// Runs one row: starts the server and, if asked for, the proxy, points the environment at the
// proxy, loads the page and compares the reason. Faults and variables must be in place before the
// load starts.
void TestWhoFailed::paths()
{
    QFETCH(Path, path);
    QFETCH(QString, reason);

    // An http page gets a plain server whatever serverTls says, since that field defaults to
    // trusted.
    HttpServer server(path.https ? path.serverTls : Tls::none);
    server.serve(u"/page"_s, replyFor(path.serverDoes));
    // Made for every row, as it can take the place of the server or of an https proxy.
    PlainSpeaker plain;
    // A closed port comes first, then plain text on an https page, and otherwise the real server.
    const quint16 serverPort = path.serverPortClosed                       ? closedPort()
                               : path.https && path.serverTls == Tls::none ? plain.port()
                                                                           : server.port();

    // Declared before the loader, so it is destroyed after it and outlives the load.
    std::unique_ptr<ProxyServer> proxy;
    if (!path.proxy.isEmpty()) {
        // Covers socks4, socks4a, socks5 and socks5h; http and https proxies share the other kind
        // and differ in TLS alone.
        const bool socks = path.proxy.startsWith("socks");
        proxy = std::make_unique<ProxyServer>(socks ? ProxyServer::Kind::socks
                                                    : ProxyServer::Kind::http,
                                              path.proxy == "https" ? path.proxyTls : Tls::none);
        QByteArray address = proxy->address(path.proxy);
        switch (path.proxyDoes) {
        case Proxy::relays:
            // The https scheme stays in the address, because it is what makes the client start TLS
            // with a listener that speaks none.
            if (path.proxy == "https" && path.proxyTls == Tls::none)
                address = "https://127.0.0.1:" + QByteArray::number(plain.port());
            break;
        case Proxy::portClosed:
            address = path.proxy + "://127.0.0.1:" + QByteArray::number(closedPort());
            break;
        // The test domain is reserved and never resolves publicly, so the lookup fails and port
        // 3128 is never tried.
        case Proxy::nameUnknown:
            address = path.proxy + "://nowhere.test:3128";
            break;
        case Proxy::closesAtOnce:
            proxy->setFault(ProxyServer::Fault::closes);
            break;
        case Proxy::answers403:
            proxy->setFault(ProxyServer::Fault::answers,
                            "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            break;
        case Proxy::answers407:
            // The address carries no credentials, so the client has nothing to answer the Basic
            // challenge with and the 407 stands.
            proxy->setFault(ProxyServer::Fault::answers,
                            "HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"lan\"\r\nContent-Length: 0\r\n\r\n");
            break;
        case Proxy::cutsItsAnswerShort:
            // The empty line that ends a head is left out, so in spite of the 200 the answer is
            // incomplete and no tunnel is open.
            proxy->setFault(ProxyServer::Fault::answers, "HTTP/1.1 200 Connection established\r\n");
            break;
        case Proxy::refusesTheServer:
            proxy->setFault(ProxyServer::Fault::refusesTarget);
            break;
        case Proxy::rejectsTheLogin:
            proxy->setFault(ProxyServer::Fault::rejectsLogin);
            // A SOCKS 5 client offers a login only when it has one, so the address needs a user
            // and a password for the proxy to have something to reject.
            address = path.proxy + "://user:secret@127.0.0.1:" + QByteArray::number(proxy->port());
            break;
        }
        // The page's scheme picks the variable, not the proxy's: an https page through an http or
        // SOCKS proxy needs https_proxy.
        qputenv(path.https ? "https_proxy" : "http_proxy", address);
        if (!path.noProxy.isEmpty())
            qputenv("no_proxy", path.noProxy);
    }

    PageLoader loader;
    loader.setDeadline(20s);
    loader.load(
        u"%1://%2:%3/page"_s.arg(path.https ? u"https"_s : u"http"_s, path.host).arg(serverPort));
    // PlainSpeaker answers from this thread's event loop, so the wait has to keep events running;
    // a blocking wait would starve it.
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY(loader.failed());
    // The end of this reason is OpenSSL's wording inside libcurl's, which varies by version, so
    // only the loader's own beginning and the stable phrase are checked. The failure message
    // prints the whole reason.
    if (path.serverTls == Tls::clientsOnly) {
        QVERIFY2(loader.failureReason().startsWith(reason) &&
                     loader.failureReason().contains(u"unsuitable certificate purpose"_s),
                 qPrintable(loader.failureReason()));
        return;
    }
    QCOMPARE(loader.failureReason(), reason);
}

// Creates a QCoreApplication, which supplies the event loop without needing a display.
QTEST_GUILESS_MAIN(TestWhoFailed)
#include "tst_whofailed.moc"
