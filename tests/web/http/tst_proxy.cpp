// Proxies from the environment, as curl reads them: which variable names the
// proxy for an address, which hosts no_proxy exempts, what a proxy address
// may hold; then real loads through servers on 127.0.0.1 playing the proxy,
// and that Qt's own proxy settings (the desktop's, through libproxy) are
// never asked.
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include "httpserver.h"
#include "pages.h"
#include "web/http/pageloader.h"
#include "web/http/proxy.h"

using namespace Qt::Literals::StringLiterals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;

Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

namespace {

// Stands in for the application-wide proxy settings, which is where Qt would
// consult the desktop's configuration; nothing of ours may reach it.
class ApplicationProxySpy final : public QNetworkProxyFactory
{
public:
    static inline std::atomic<int> queries{0};

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        ++queries;
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
};

void setEnvironment(const QByteArrayList& assignments)
{
    support::clearProxyEnvironment();
    for (const QByteArray& assignment : assignments) {
        const qsizetype equals = assignment.indexOf('=');
        qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
}

// A SOCKS5 proxy (RFC 1928, with RFC 1929's user and password) that answers
// every request it relays with a version page of its own.
class Socks5Server final : public QObject
{
public:
    struct Request
    {
        QByteArray user;
        QByteArray password;
        QByteArray host; // the name, or the address in text
        bool byName = false;
        quint16 port = 0;
        QByteArray head;
    };

    Socks5Server()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Socks5Server::accept);
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on 127.0.0.1");
    }

    quint16 port() const { return m_server.serverPort(); }
    const std::vector<Request>& requests() const { return m_requests; }

private:
    enum class Stage { greeting, credentials, request, http };

    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        Stage stage = Stage::greeting;
        Request request;
    };

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
                connection->buffer += connection->socket->readAll();
                while (advance(*connection)) {
                }
            });
        }
    }

    // Consumes one message when it has arrived whole; false while waiting.
    bool advance(Connection& c)
    {
        const QByteArray& b = c.buffer;
        const auto byte = [&b](qsizetype i) { return static_cast<quint8>(b.at(i)); };
        switch (c.stage) {
        case Stage::greeting: {
            if (b.size() < 2 || b.size() < 2 + byte(1))
                return false;
            // Password authentication when offered, as a proxy with users asks.
            const bool password = b.mid(2, byte(1)).contains('\x02');
            c.socket->write(QByteArray("\x05") + (password ? '\x02' : '\x00'));
            c.stage = password ? Stage::credentials : Stage::request;
            c.buffer.remove(0, 2 + byte(1));
            return true;
        }
        case Stage::credentials: {
            if (b.size() < 2 || b.size() < 3 + byte(1) ||
                b.size() < 3 + byte(1) + byte(2 + byte(1)))
                return false;
            const qsizetype userSize = byte(1);
            const qsizetype passwordSize = byte(2 + userSize);
            c.request.user = b.mid(2, userSize);
            c.request.password = b.mid(3 + userSize, passwordSize);
            c.socket->write(QByteArray("\x01\x00", 2));
            c.stage = Stage::request;
            c.buffer.remove(0, 3 + userSize + passwordSize);
            return true;
        }
        case Stage::request: {
            if (b.size() < 5)
                return false;
            const quint8 type = byte(3);
            const qsizetype addressSize = type == 1 ? 4 : type == 4 ? 16 : 1 + byte(4);
            if (b.size() < 4 + addressSize + 2)
                return false;
            const QByteArray address = b.mid(4, addressSize);
            if (type == 3) {
                c.request.host = address.mid(1);
                c.request.byName = true;
            } else if (type == 1) {
                c.request.host = QHostAddress(qFromBigEndian<quint32>(address.constData()))
                                     .toString()
                                     .toLatin1();
            } else {
                Q_IPV6ADDR v6;
                std::memcpy(v6.c, address.constData(), sizeof v6.c);
                c.request.host = QHostAddress(v6).toString().toLatin1();
            }
            c.request.port = qFromBigEndian<quint16>(b.constData() + 4 + addressSize);
            c.socket->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            c.stage = Stage::http;
            c.buffer.remove(0, 4 + addressSize + 2);
            return true;
        }
        case Stage::http: {
            const qsizetype end = b.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            c.request.head = b.left(end + 4);
            m_requests.push_back(c.request);
            c.socket->write(Reply::html(support::versionPage("socks")).message());
            c.socket->disconnectFromHost();
            c.buffer.clear();
            return false;
        }
        }
        return false;
    }

    QTcpServer m_server;
    std::vector<Request> m_requests;
};

} // namespace

class TestProxy final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exemption_data();
    void exemption();
    void choice_data();
    void choice();

    void loads_data();
    void loads();
    void refusedProxies_data();
    void refusedProxies();
    void refusedProxyAfterARedirect();
    void credentialsReachTheHttpProxy();
    void rejectedCredentialsStayHidden();
    void socks5_data();
    void socks5();
    void environmentIsReadWhenALoadStarts();

private:
    QString expand(QString text) const;

    std::unique_ptr<HttpServer> m_proxy;  // the proxy the row means
    std::unique_ptr<HttpServer> m_decoy;  // a proxy that must not be used
    std::unique_ptr<HttpServer> m_origin; // the page itself, over http
    std::unique_ptr<HttpServer> m_secure; // the page itself, over https
};

void TestProxy::initTestCase()
{
    HttpServer::trustTheTrustedCertificate();
    QNetworkProxyFactory::setApplicationProxyFactory(new ApplicationProxySpy);
}

void TestProxy::init()
{
    support::clearProxyEnvironment();
    m_proxy = std::make_unique<HttpServer>();
    m_decoy = std::make_unique<HttpServer>();
    m_origin = std::make_unique<HttpServer>();
    m_secure = std::make_unique<HttpServer>(HttpServer::Tls::trusted);
    // A proxy is sent the whole address; the server routes it by its path.
    m_proxy->serve(u"/page"_s, Reply::html(support::versionPage("proxied")));
    m_decoy->serve(u"/page"_s, Reply::html(support::versionPage("decoy")));
    m_origin->serve(u"/page"_s, Reply::html(support::versionPage("direct")));
    m_secure->serve(u"/page"_s, Reply::html(support::versionPage("direct")));
    ApplicationProxySpy::queries = 0;
}

void TestProxy::cleanup()
{
    support::clearProxyEnvironment();
    QCOMPARE(ApplicationProxySpy::queries.load(), 0);
    m_secure.reset();
    m_origin.reset();
    m_decoy.reset();
    m_proxy.reset();
}

// {P} the proxy, {D} the decoy, {O} the http page's port, {S} the https page's.
QString TestProxy::expand(QString text) const
{
    return text.replace(u"{P}"_s, u"127.0.0.1:%1"_s.arg(m_proxy->port()))
        .replace(u"{D}"_s, u"127.0.0.1:%1"_s.arg(m_decoy->port()))
        .replace(u"{O}"_s, QString::number(m_origin->port()))
        .replace(u"{S}"_s, QString::number(m_secure->port()));
}

void TestProxy::exemption_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<bool>("exempt");

    QTest::newRow("* alone: every host") << u"www.example.com"_s << u"*"_s << true;
    QTest::newRow("* among others: no host") << u"www.example.com"_s << u"a.org,*"_s << false;
    QTest::newRow("* with blanks: no host") << u"www.example.com"_s << u" * "_s << false;
    QTest::newRow("*. as a wildcard: no host")
        << u"www.example.com"_s << u"*.example.com"_s << false;
    QTest::newRow("empty list") << u"www.example.com"_s << QString() << false;

    QTest::newRow("name: the host itself") << u"example.com"_s << u"example.com"_s << true;
    QTest::newRow("name: a subdomain") << u"www.example.com"_s << u"example.com"_s << true;
    QTest::newRow("name: a deeper subdomain") << u"a.b.example.com"_s << u"example.com"_s << true;
    QTest::newRow("name: a top-level domain") << u"www.example.com"_s << u"com"_s << true;
    QTest::newRow("leading dot: a subdomain") << u"www.example.com"_s << u".example.com"_s << true;
    QTest::newRow("leading dot: the host itself") << u"example.com"_s << u".example.com"_s << true;
    QTest::newRow("suffix off a label boundary") << u"example.com"_s << u"ample.com"_s << false;
    QTest::newRow("suffix off a boundary, leading dot")
        << u"example.com"_s << u".ample.com"_s << false;
    QTest::newRow("subdomain entry: not its parent")
        << u"example.com"_s << u"www.example.com"_s << false;
    QTest::newRow("another domain") << u"example.org"_s << u"example.com"_s << false;
    QTest::newRow("a prefix is no match") << u"example.com.evil.org"_s << u"example.com"_s << false;
    QTest::newRow("case") << u"WWW.Example.COM"_s << u"www.EXAMPLE.com"_s << true;
    QTest::newRow("trailing dot of the host") << u"www.example.com."_s << u"example.com"_s << true;
    QTest::newRow("trailing dot of the entry") << u"www.example.com"_s << u"example.com."_s << true;
    QTest::newRow("two leading dots") << u"www.example.com"_s << u"..example.com"_s << false;
    QTest::newRow("a lone dot") << u"www.example.com"_s << u"."_s << false;
    QTest::newRow("separated by commas, blanks and tabs")
        << u"www.example.com"_s << u" a.org ,\tb.org  example.com,,"_s << true;
    QTest::newRow("separated by blanks alone")
        << u"www.example.com"_s << u"a.org example.com"_s << true;
    QTest::newRow("entry with the host's port")
        << u"www.example.com"_s << u"www.example.com:80"_s << false;
    QTest::newRow("entry with another port")
        << u"www.example.com"_s << u"www.example.com:8080"_s << false;

    QTest::newRow("IPv4: the address") << u"10.1.2.3"_s << u"10.1.2.3"_s << true;
    QTest::newRow("IPv4: another address") << u"10.1.2.3"_s << u"10.1.2.4"_s << false;
    QTest::newRow("IPv4: in the network") << u"10.1.2.3"_s << u"10.0.0.0/8"_s << true;
    QTest::newRow("IPv4: outside the network") << u"11.1.2.3"_s << u"10.0.0.0/8"_s << false;
    QTest::newRow("IPv4: /12, inside") << u"172.31.0.1"_s << u"172.16.0.0/12"_s << true;
    QTest::newRow("IPv4: /12, outside") << u"172.32.0.1"_s << u"172.16.0.0/12"_s << false;
    QTest::newRow("IPv4: /32") << u"10.1.2.3"_s << u"10.1.2.3/32"_s << true;
    QTest::newRow("IPv4: /0 is the whole address") << u"10.1.2.3"_s << u"10.0.0.0/0"_s << false;
    QTest::newRow("IPv4: /0 of the address itself") << u"10.1.2.3"_s << u"10.1.2.3/0"_s << true;
    QTest::newRow("IPv4: /33") << u"10.1.2.3"_s << u"10.1.2.3/33"_s << false;
    QTest::newRow("IPv4: entry with a port") << u"10.1.2.3"_s << u"10.1.2.3:80"_s << false;
    QTest::newRow("IPv4: no suffix match") << u"10.1.2.3"_s << u"2.3"_s << false;
    QTest::newRow("IPv4: a name entry") << u"127.0.0.1"_s << u"localhost"_s << false;
    QTest::newRow("name: an address entry") << u"example.com"_s << u"10.0.0.0/8"_s << false;
    QTest::newRow("IPv6: the address") << u"2001:db8::1"_s << u"2001:db8::1"_s << true;
    QTest::newRow("IPv6: another spelling") << u"2001:db8::1"_s << u"2001:0db8:0:0::1"_s << true;
    QTest::newRow("IPv6: another address") << u"2001:db8::1"_s << u"2001:db8::2"_s << false;
    QTest::newRow("IPv6: in the network") << u"2001:db8::1"_s << u"2001:db8::/32"_s << true;
    QTest::newRow("IPv6: outside the network") << u"2001:db9::1"_s << u"2001:db8::/32"_s << false;
    QTest::newRow("IPv6: /29, inside") << u"2001:dbf::1"_s << u"2001:db8::/29"_s << true;
    QTest::newRow("IPv6: /29, outside") << u"2001:dc0::1"_s << u"2001:db8::/29"_s << false;
    QTest::newRow("IPv6: loopback") << u"::1"_s << u"localhost,127.0.0.0/8,::1"_s << true;
    QTest::newRow("IPv6 host, IPv4 entry") << u"::1"_s << u"127.0.0.1"_s << false;
}

void TestProxy::exemption()
{
    QFETCH(QString, host);
    QFETCH(QString, noProxy);
    QFETCH(bool, exempt);
    QCOMPARE(web::isExemptFromProxy(host, noProxy), exempt);
}

// What the environment gives for one address, without loading anything.
void TestProxy::choice_data()
{
    QTest::addColumn<QByteArrayList>("environment");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QNetworkProxy::ProxyType>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("proxyResolves"); // the proxy is sent the name
    QTest::addColumn<QString>("refusal");    // a part of it; empty for none

    const auto none = QNetworkProxy::NoProxy;
    const auto http = QNetworkProxy::HttpProxy;
    const auto socks = QNetworkProxy::Socks5Proxy;
    const QString page = u"http://vantorel.test/page"_s;
    const QString securePage = u"https://vantorel.test/page"_s;
    const auto direct = [&](const char* name, QByteArrayList environment, const QString& url) {
        QTest::newRow(name) << environment << url << none << QString() << 0 << QString()
                            << QString() << false << QString();
    };
    const auto proxied = [&](const char* name, QByteArrayList environment, const QString& url,
                             QNetworkProxy::ProxyType type, const QString& host, int port) {
        QTest::newRow(name) << environment << url << type << host << port << QString() << QString()
                            << true << QString();
    };
    const auto refused = [&](const char* name, QByteArrayList environment, const QString& url,
                             const QString& refusal) {
        QTest::newRow(name) << environment << url << none << QString() << 0 << QString()
                            << QString() << false << refusal;
    };

    direct("nothing set", {}, page);
    proxied("host:port without a scheme", {"http_proxy=proxy.test:3128"}, page, http,
            u"proxy.test"_s, 3128);
    proxied("with the http scheme", {"http_proxy=http://proxy.test:3128"}, page, http,
            u"proxy.test"_s, 3128);
    proxied("scheme in capitals, a path", {"http_proxy=HTTP://proxy.test:3128/x"}, page, http,
            u"proxy.test"_s, 3128);
    proxied("no port: curl's 1080", {"http_proxy=proxy.test"}, page, http, u"proxy.test"_s, 1080);
    proxied("an IPv6 proxy", {"http_proxy=[2001:db8::7]:3128"}, page, http, u"2001:db8::7"_s, 3128);
    direct("HTTP_PROXY is never read", {"HTTP_PROXY=proxy.test:3128"}, page);
    proxied("HTTP_PROXY is never read, all_proxy is",
            {"HTTP_PROXY=wrong.test:1", "all_proxy=proxy.test:3128"}, page, http, u"proxy.test"_s,
            3128);
    direct("http_proxy is not for https", {"http_proxy=proxy.test:3128"}, securePage);
    proxied("https_proxy", {"https_proxy=proxy.test:3128"}, securePage, http, u"proxy.test"_s,
            3128);
    proxied("HTTPS_PROXY", {"HTTPS_PROXY=proxy.test:3128"}, securePage, http, u"proxy.test"_s,
            3128);
    proxied("https_proxy beats HTTPS_PROXY",
            {"https_proxy=proxy.test:3128", "HTTPS_PROXY=wrong.test:1"}, securePage, http,
            u"proxy.test"_s, 3128);
    proxied("an empty https_proxy is unset", {"https_proxy=", "HTTPS_PROXY=proxy.test:3128"},
            securePage, http, u"proxy.test"_s, 3128);
    direct("https_proxy is not for http", {"https_proxy=proxy.test:3128"}, page);
    proxied("all_proxy for http", {"all_proxy=proxy.test:3128"}, page, http, u"proxy.test"_s, 3128);
    proxied("ALL_PROXY for https", {"ALL_PROXY=proxy.test:3128"}, securePage, http, u"proxy.test"_s,
            3128);
    proxied("all_proxy beats ALL_PROXY", {"all_proxy=proxy.test:3128", "ALL_PROXY=wrong.test:1"},
            page, http, u"proxy.test"_s, 3128);
    proxied("http_proxy beats all_proxy", {"http_proxy=proxy.test:3128", "all_proxy=wrong.test:1"},
            page, http, u"proxy.test"_s, 3128);
    proxied("https_proxy beats all_proxy",
            {"https_proxy=proxy.test:3128", "all_proxy=wrong.test:1"}, securePage, http,
            u"proxy.test"_s, 3128);

    direct("no_proxy *", {"http_proxy=proxy.test:3128", "no_proxy=*"}, page);
    direct("no_proxy names the domain", {"http_proxy=proxy.test:3128", "no_proxy=test"}, page);
    direct("NO_PROXY", {"http_proxy=proxy.test:3128", "NO_PROXY=vantorel.test"}, page);
    proxied("no_proxy beats NO_PROXY",
            {"http_proxy=proxy.test:3128", "no_proxy=other.test", "NO_PROXY=vantorel.test"}, page,
            http, u"proxy.test"_s, 3128);
    direct("an empty no_proxy is unset",
           {"http_proxy=proxy.test:3128", "no_proxy=", "NO_PROXY=vantorel.test"}, page);
    direct("no_proxy before a refusal", {"http_proxy=socks4://proxy.test", "no_proxy=*"}, page);
    proxied("loopback takes the proxy too", {"http_proxy=proxy.test:3128"},
            u"http://127.0.0.1:8080/page"_s, http, u"proxy.test"_s, 3128);
    direct("an international name, exempt in its ASCII form",
           {"http_proxy=proxy.test:3128", "no_proxy=xn--bcher-kva.test"},
           u"http://b\u00FCcher.test/"_s);

    QTest::newRow("credentials, decoded")
        << QByteArrayList{"http_proxy=http://user%40corp:p%3As%20s%25@proxy.test:3128"} << page
        << http << u"proxy.test"_s << 3128 << u"user@corp"_s << u"p:s s%"_s << true << QString();
    QTest::newRow("credentials without a scheme")
        << QByteArrayList{"https_proxy=user:secret@proxy.test:3128"} << securePage << http
        << u"proxy.test"_s << 3128 << u"user"_s << u"secret"_s << true << QString();
    QTest::newRow("socks5: names resolved here")
        << QByteArrayList{"http_proxy=socks5://proxy.test:1081"} << page << socks << u"proxy.test"_s
        << 1081 << QString() << QString() << false << QString();
    QTest::newRow("socks5h: names resolved by the proxy")
        << QByteArrayList{"all_proxy=SOCKS5H://u:p@proxy.test"} << securePage << socks
        << u"proxy.test"_s << 1080 << u"u"_s << u"p"_s << true << QString();

    refused("https:// proxy", {"http_proxy=https://proxy.test:3128"}, page,
            u"the proxy in http_proxy cannot be used: proxies reached over TLS"_s);
    refused("socks4", {"https_proxy=socks4://proxy.test"}, securePage,
            u"the proxy in https_proxy cannot be used: SOCKS4"_s);
    refused("socks4a", {"ALL_PROXY=socks4a://proxy.test"}, page,
            u"the proxy in ALL_PROXY cannot be used: SOCKS4"_s);
    refused("an unknown scheme", {"HTTPS_PROXY=ftp://proxy.test"}, securePage,
            u"the proxy in HTTPS_PROXY cannot be used: its scheme"_s);
    refused("no host", {"http_proxy=http://:3128"}, page,
            u"the proxy in http_proxy cannot be used: it names no host"_s);
    refused("a port out of range", {"http_proxy=proxy.test:99999"}, page,
            u"the proxy in http_proxy cannot be used: it is not a valid address"_s);
}

void TestProxy::choice()
{
    QFETCH(QByteArrayList, environment);
    QFETCH(QString, url);
    QFETCH(QNetworkProxy::ProxyType, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, proxyResolves);
    QFETCH(QString, refusal);

    setEnvironment(environment);
    const web::ProxyChoice choice =
        web::chooseProxy(QUrl(url), web::ProxyEnvironment::fromProcess());
    QCOMPARE(choice.proxy.type(), type);
    if (refusal.isEmpty())
        QCOMPARE(choice.refusal, QString());
    else
        QVERIFY2(choice.refusal.startsWith(refusal), qPrintable(choice.refusal));
    if (type == QNetworkProxy::NoProxy)
        return;
    QCOMPARE(choice.proxy.hostName(), host);
    QCOMPARE(choice.proxy.port(), port);
    QCOMPARE(choice.proxy.user(), user);
    QCOMPARE(choice.proxy.password(), password);
    QCOMPARE(bool(choice.proxy.capabilities() & QNetworkProxy::HostNameLookupCapability),
             proxyResolves);
}

// Real loads: the page comes from the origin, or the proxy is asked for it.
void TestProxy::loads_data()
{
    QTest::addColumn<QByteArrayList>("environment");
    QTest::addColumn<QString>("url");
    // The request line the proxy receives; empty when the load goes direct.
    QTest::addColumn<QString>("proxyRequest");

    const QString named = u"http://vantorel.test/page"_s;
    const QString namedRequest = u"GET http://vantorel.test/page HTTP/1.1"_s;
    const QString address = u"http://127.0.0.1:{O}/page"_s;
    const QString addressRequest = u"GET http://127.0.0.1:{O}/page HTTP/1.1"_s;
    const QString local = u"http://localhost:{O}/page"_s;
    const QString localRequest = u"GET http://localhost:{O}/page HTTP/1.1"_s;
    const QString secure = u"https://127.0.0.1:{S}/page"_s;
    const QString secureRequest = u"CONNECT 127.0.0.1:{S} HTTP/1.1"_s;

    QTest::newRow("host:port without a scheme")
        << QByteArrayList{"http_proxy={P}"} << named << namedRequest;
    QTest::newRow("with the http scheme")
        << QByteArrayList{"http_proxy=http://{P}/"} << named << namedRequest;
    QTest::newRow("HTTP_PROXY is never read")
        << QByteArrayList{"HTTP_PROXY={D}"} << address << QString();
    QTest::newRow("HTTP_PROXY is never read, all_proxy is")
        << QByteArrayList{"HTTP_PROXY={D}", "all_proxy={P}"} << named << namedRequest;
    QTest::newRow("https_proxy") << QByteArrayList{"https_proxy={P}"} << secure << secureRequest;
    QTest::newRow("HTTPS_PROXY") << QByteArrayList{"HTTPS_PROXY={P}"} << secure << secureRequest;
    QTest::newRow("https_proxy beats HTTPS_PROXY")
        << QByteArrayList{"https_proxy={P}", "HTTPS_PROXY={D}"} << secure << secureRequest;
    QTest::newRow("an empty https_proxy is unset")
        << QByteArrayList{"https_proxy=", "HTTPS_PROXY={P}"} << secure << secureRequest;
    QTest::newRow("http_proxy is not for https")
        << QByteArrayList{"http_proxy={D}"} << secure << QString();
    QTest::newRow("https_proxy is not for http")
        << QByteArrayList{"https_proxy={D}", "HTTPS_PROXY={D}"} << address << QString();
    QTest::newRow("all_proxy for https")
        << QByteArrayList{"all_proxy={P}"} << secure << secureRequest;
    QTest::newRow("ALL_PROXY") << QByteArrayList{"ALL_PROXY={P}"} << named << namedRequest;
    QTest::newRow("all_proxy beats ALL_PROXY")
        << QByteArrayList{"all_proxy={P}", "ALL_PROXY={D}"} << named << namedRequest;
    QTest::newRow("http_proxy beats all_proxy")
        << QByteArrayList{"http_proxy={P}", "all_proxy={D}"} << named << namedRequest;
    QTest::newRow("loopback takes the proxy too")
        << QByteArrayList{"http_proxy={P}"} << address << addressRequest;

    QTest::newRow("no_proxy *") << QByteArrayList{"http_proxy={D}", "no_proxy=*"} << address
                                << QString();
    QTest::newRow("no_proxy names the address")
        << QByteArrayList{"http_proxy={D}", "no_proxy=127.0.0.1"} << address << QString();
    QTest::newRow("no_proxy names the network")
        << QByteArrayList{"http_proxy={D}", "no_proxy=10.0.0.0/8, 127.0.0.0/8"} << address
        << QString();
    QTest::newRow("no_proxy names another network")
        << QByteArrayList{"http_proxy={P}", "no_proxy=127.0.0.2/32"} << address << addressRequest;
    QTest::newRow("no_proxy names the host")
        << QByteArrayList{"http_proxy={D}", "no_proxy=localhost"} << local << QString();
    QTest::newRow("no_proxy with a leading dot")
        << QByteArrayList{"http_proxy={D}", "no_proxy=example.org .localhost"} << local
        << QString();
    QTest::newRow("no_proxy in capitals")
        << QByteArrayList{"http_proxy={D}", "no_proxy=LOCALHOST"} << local << QString();
    QTest::newRow("suffix off a label boundary")
        << QByteArrayList{"http_proxy={P}", "no_proxy=calhost"} << local << localRequest;
    QTest::newRow("a subdomain entry is not its parent")
        << QByteArrayList{"http_proxy={P}", "no_proxy=www.vantorel.test"} << named << namedRequest;
    QTest::newRow("entry with the port matches nothing")
        << QByteArrayList{"http_proxy={P}", "no_proxy=localhost:{O}"} << local << localRequest;
    QTest::newRow("address with the port matches nothing")
        << QByteArrayList{"http_proxy={P}", "no_proxy=127.0.0.1:{O}"} << address << addressRequest;
    QTest::newRow("NO_PROXY") << QByteArrayList{"http_proxy={D}", "NO_PROXY=localhost"} << local
                              << QString();
    QTest::newRow("no_proxy beats NO_PROXY")
        << QByteArrayList{"http_proxy={P}", "no_proxy=other.test", "NO_PROXY=localhost"} << local
        << localRequest;
    QTest::newRow("no_proxy for https")
        << QByteArrayList{"https_proxy={D}", "no_proxy=127.0.0.1"} << secure << QString();
}

void TestProxy::loads()
{
    QFETCH(QByteArrayList, environment);
    QFETCH(QString, url);
    QFETCH(QString, proxyRequest);

    QByteArrayList expanded;
    for (const QByteArray& assignment : environment)
        expanded.append(expand(QString::fromLatin1(assignment)).toLatin1());
    setEnvironment(expanded);

    PageLoader loader;
    loader.load(expand(url));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));

    QCOMPARE(m_decoy->connections(), 0);
    if (proxyRequest.isEmpty()) {
        QCOMPARE(support::loadedVersion(loader), u"direct"_s);
        QCOMPARE(m_proxy->connections(), 0);
        return;
    }
    QVERIFY(!m_proxy->heads().isEmpty());
    const QString head = QString::fromLatin1(m_proxy->heads().constFirst());
    QVERIFY2(head.startsWith(expand(proxyRequest) + u"\r\n"_s), qPrintable(head));
    QCOMPARE(m_origin->connections() + m_secure->connections(), 0);
    // The test proxy serves plain http; it opens no tunnels.
    if (!url.startsWith(u"https:"_s))
        QCOMPARE(support::loadedVersion(loader), u"proxied"_s);
}

// A proxy that cannot be used fails the load, saying which variable and
// showing none of its value; the page is not fetched directly instead.
void TestProxy::refusedProxies_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("reason");

    QTest::newRow("https://") << QByteArray("http_proxy=https://user:secret@{P}")
                              << u"the proxy in http_proxy cannot be used"_s;
    QTest::newRow("socks4") << QByteArray("http_proxy=socks4://user:secret@{P}")
                            << u"the proxy in http_proxy cannot be used"_s;
    QTest::newRow("socks4a") << QByteArray("all_proxy=socks4a://user:secret@{P}")
                             << u"the proxy in all_proxy cannot be used"_s;
    QTest::newRow("unknown scheme") << QByteArray("ALL_PROXY=secret://user:secret@{P}")
                                    << u"the proxy in ALL_PROXY cannot be used"_s;
    QTest::newRow("no host") << QByteArray("http_proxy=http://user:secret@:3128")
                             << u"the proxy in http_proxy cannot be used"_s;
}

void TestProxy::refusedProxies()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, reason);

    setEnvironment({expand(QString::fromLatin1(setting)).toLatin1()});
    PageLoader loader;
    loader.load(m_origin->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(loader.failure(), PageLoader::Failure::network);
    QVERIFY2(loader.failureReason().startsWith(reason), qPrintable(loader.failureReason()));
    QVERIFY2(!loader.failureReason().contains(u"secret"_s), qPrintable(loader.failureReason()));
    QCOMPARE(loader.document(), nullptr);
    QCOMPARE(m_proxy->connections(), 0);
    QCOMPARE(m_origin->connections(), 0);
}

// The proxy is chosen again for every address a redirect leads to.
void TestProxy::refusedProxyAfterARedirect()
{
    m_origin->serve(u"/hop"_s, Reply::redirect(m_secure->url(u"/page"_s).toLatin1()));
    setEnvironment({"https_proxy=socks4://user:secret@127.0.0.1:1"});
    PageLoader loader;
    loader.load(m_origin->url(u"/hop"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(loader.failure(), PageLoader::Failure::network);
    QVERIFY2(loader.failureReason().startsWith(u"the proxy in https_proxy cannot be used"_s),
             qPrintable(loader.failureReason()));
    QCOMPARE(m_origin->requests(u"/hop"_s), 1);
    QCOMPARE(m_secure->connections(), 0);
}

// Qt answers the proxy's challenge (407) with the credentials of the proxy
// address, decoded.
void TestProxy::credentialsReachTheHttpProxy()
{
    const QByteArray expected =
        "Proxy-Authorization: Basic " + QByteArray("user@corp:p:ss").toBase64() + "\r\n";
    HttpServer* proxy = m_proxy.get();
    m_proxy->serve(u"/page"_s, [proxy, expected](QTcpSocket* socket) {
        const QByteArray reply = proxy->heads().constLast().contains(expected)
                                     ? Reply::html(support::versionPage("proxied")).message()
                                     : QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                                  "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->write(reply);
        socket->disconnectFromHost();
    });
    setEnvironment({expand(u"http_proxy=http://user%40corp:p%3Ass@{P}"_s).toLatin1()});

    PageLoader loader;
    loader.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"proxied"_s);
    QVERIFY(m_proxy->heads().constLast().contains(expected));
}

void TestProxy::rejectedCredentialsStayHidden()
{
    m_proxy->serve(u"/page"_s, [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    });
    setEnvironment({expand(u"http_proxy=http://user:secret@{P}"_s).toLatin1()});

    PageLoader loader;
    loader.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY(loader.failed());
    QVERIFY2(!loader.failureReason().contains(u"secret"_s), qPrintable(loader.failureReason()));
    QVERIFY(!m_proxy->heads().isEmpty());
}

// socks5 resolves the name itself and hands the proxy an address; socks5h
// hands it the name.
void TestProxy::socks5_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("byName");

    QTest::newRow("socks5") << u"socks5"_s << false;
    QTest::newRow("socks5h") << u"socks5h"_s << true;
}

void TestProxy::socks5()
{
    QFETCH(QString, scheme);
    QFETCH(bool, byName);

    Socks5Server socks;
    setEnvironment({(u"http_proxy="_s + scheme + u"://user:secret@127.0.0.1:%1"_s.arg(socks.port()))
                        .toLatin1()});
    PageLoader loader;
    loader.load(u"http://localhost:%1/page"_s.arg(m_origin->port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"socks"_s);

    QCOMPARE(socks.requests().size(), std::size_t{1});
    const Socks5Server::Request& request = socks.requests().front();
    QCOMPARE(request.user, QByteArray("user"));
    QCOMPARE(request.password, QByteArray("secret"));
    QCOMPARE(request.byName, byName);
    if (byName)
        QCOMPARE(request.host, QByteArray("localhost"));
    else
        QVERIFY2(QHostAddress(QString::fromLatin1(request.host)).isLoopback(), request.host);
    QCOMPARE(request.port, m_origin->port());
    QVERIFY(request.head.startsWith("GET /page HTTP/1.1\r\n"));
    QCOMPARE(m_origin->connections(), 0);
}

// As curl reads them on every run: a setting made after the loader was
// created counts from the next load on.
void TestProxy::environmentIsReadWhenALoadStarts()
{
    PageLoader loader;
    loader.load(m_origin->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"direct"_s);

    setEnvironment({expand(u"http_proxy={P}"_s).toLatin1()});
    loader.load(m_origin->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"proxied"_s);

    support::clearProxyEnvironment();
    loader.load(m_origin->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"direct"_s);
    QCOMPARE(m_proxy->connections(), 1);
    QCOMPARE(m_origin->connections(), 2);
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
