// Proxies from the environment, as curl reads them, end to end: real loads
// through servers on 127.0.0.1 playing the proxy (http, https, and SOCKS 4,
// 4a, 5 and 5h relaying to the server, with Basic and Digest logins); which variable names the
// proxy for an address, and that no_proxy is honoured (libcurl matches it, so its own rules are not
// restated here); and that Qt's own proxy settings (the desktop's, through libproxy) are never
// asked.
#include <atomic>
#include <memory>

#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "httpserver.h"
#include "pages.h"
#include "proxyserver.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;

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

} // namespace

class TestProxy final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loads_data();
    void loads();
    void refusedProxies_data();
    void refusedProxies();
    void refusedProxyAfterARedirect();
    void credentialsReachTheHttpProxy();
    void rejectedCredentialsStayHidden();
    void socks_data();
    void socks();
    void httpsProxy();
    void digestLogin();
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
    QTest::newRow("no_proxy names the host")
        << QByteArrayList{"http_proxy={D}", "no_proxy=localhost"} << local << QString();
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
    setEnvironment({"https_proxy=gopher://user:secret@127.0.0.1:1"});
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

// socks4 and socks5 resolve the name here and hand the proxy an address;
// socks4a and socks5h hand it the name.
void TestProxy::socks_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("byName");

    QTest::newRow("socks4") << u"socks4"_s << false;
    QTest::newRow("socks4a") << u"socks4a"_s << true;
    QTest::newRow("socks5") << u"socks5"_s << false;
    QTest::newRow("socks5h") << u"socks5h"_s << true;
}

void TestProxy::socks()
{
    QFETCH(QString, scheme);
    QFETCH(bool, byName);
    const bool version4 = scheme.startsWith(u"socks4"_s);

    support::ProxyServer socks(support::ProxyServer::Kind::socks);
    setEnvironment({(u"http_proxy="_s + scheme + u"://user:secret@127.0.0.1:%1"_s.arg(socks.port()))
                        .toLatin1()});
    PageLoader loader;
    loader.load(u"http://localhost:%1/page"_s.arg(m_origin->port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"direct"_s);

    QCOMPARE(socks.socksRequests().size(), std::size_t{1});
    const support::ProxyServer::SocksRequest& request = socks.socksRequests().front();
    QCOMPARE(request.user, QByteArray("user"));
    QCOMPARE(request.password, version4 ? QByteArray() : QByteArray("secret"));
    QCOMPARE(request.byName, byName);
    if (byName)
        QCOMPARE(request.host, QByteArray("localhost"));
    else
        QVERIFY2(QHostAddress(QString::fromLatin1(request.host)).isLoopback(), request.host);
    QCOMPARE(request.port, m_origin->port());
    // The server's one connection is the one the proxy relays.
    QCOMPARE(m_origin->connections(), 1);
    QVERIFY(m_origin->heads().constFirst().startsWith("GET /page HTTP/1.1\r\n"));
}

// A proxy reached over TLS: plain http goes to it whole, inside TLS.
void TestProxy::httpsProxy()
{
    HttpServer tlsProxy(HttpServer::Tls::trusted);
    tlsProxy.serve(u"/page"_s, Reply::html(support::versionPage("tls proxy")));
    setEnvironment({u"http_proxy=https://127.0.0.1:%1"_s.arg(tlsProxy.port()).toLatin1()});
    PageLoader loader;
    loader.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"tls proxy"_s);
    QVERIFY(tlsProxy.heads().constFirst().startsWith("GET http://vantorel.test/page HTTP/1.1\r\n"));
}

// A proxy that asks for Digest (RFC 7616 with MD5, as RFC 2617 has it) gets
// an answer computed from the credentials in the proxy address.
void TestProxy::digestLogin()
{
    const QByteArray realm = "lan";
    const QByteArray nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    const auto md5 = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    HttpServer* proxy = m_proxy.get();
    QByteArray login;
    m_proxy->serve(u"/page"_s, [&, proxy](QTcpSocket* socket) {
        const QByteArray head = proxy->heads().constLast();
        const qsizetype at = head.indexOf("Proxy-Authorization: Digest ");
        if (at < 0) {
            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Digest realm=\"" +
                          realm + "\", qop=\"auth\", nonce=\"" + nonce +
                          "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        login = head.mid(at, head.indexOf("\r\n", at) - at);
        socket->write(Reply::html(support::versionPage("digest")).message());
        socket->disconnectFromHost();
    });
    setEnvironment({expand(u"http_proxy=http://user:p%40ss@{P}"_s).toLatin1()});

    PageLoader loader;
    loader.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"digest"_s);
    // The fields of the answer, and the answer itself, as the proxy checks it.
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray& part : login.mid(login.indexOf("Digest ") + 7).split(',')) {
        const qsizetype equals = part.indexOf('=');
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.startsWith('"'))
            value = value.mid(1, value.size() - 2);
        fields.insert(part.left(equals).trimmed(), value);
    }
    QCOMPARE(fields.value("username"), QByteArray("user"));
    QCOMPARE(fields.value("realm"), realm);
    QCOMPARE(fields.value("nonce"), nonce);
    const QByteArray ha1 = md5("user:" + realm + ":p@ss");
    const QByteArray ha2 = md5("GET:" + fields.value("uri"));
    QCOMPARE(fields.value("response"), md5(ha1 + ':' + nonce + ':' + fields.value("nc") + ':' +
                                           fields.value("cnonce") + ":auth:" + ha2));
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
