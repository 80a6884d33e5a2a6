// The browser honours the proxy settings of the environment, as the rest of
// the system does; loopback addresses never go through a proxy.
#include <QTest>
#include <chrono>

#include "httpserver.h"
#include "pages.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;

class TestPageLoaderProxy final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsThroughTheProxy();
    void noProxySkipsTheProxy();
    void loopbackSkipsTheProxy();

private:
    std::unique_ptr<HttpServer> m_proxy;
    std::unique_ptr<HttpServer> m_origin;
};

void TestPageLoaderProxy::init()
{
    support::clearProxyEnvironment();
    m_proxy = std::make_unique<HttpServer>();
    m_origin = std::make_unique<HttpServer>();
    // A proxy receives the whole address; the server routes by its path.
    m_proxy->serve("/page", Reply::html(support::versionPage("proxied")));
    m_origin->serve("/page", Reply::html(support::versionPage("direct")));
    qputenv("http_proxy", u"http://127.0.0.1:%1"_s.arg(m_proxy->port()).toLatin1());
}

void TestPageLoaderProxy::cleanup()
{
    support::clearProxyEnvironment();
}

void TestPageLoaderProxy::loadsThroughTheProxy()
{
    PageLoader browser;
    browser.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(browser));
    QCOMPARE(support::loadedVersion(browser), u"proxied"_s);
    QCOMPARE(m_proxy->heads().size(), 1);
    QVERIFY(m_proxy->heads().first().startsWith("GET http://vantorel.test/page HTTP/1.1"));
}

void TestPageLoaderProxy::noProxySkipsTheProxy()
{
    qputenv("no_proxy", "example.org,.test");
    PageLoader browser;
    browser.setDeadline(3s); // the name resolves nowhere; how it fails does not matter
    browser.load(u"http://vantorel.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(browser));
    QVERIFY(browser.failed());
    QCOMPARE(m_proxy->connections(), 0);
}

void TestPageLoaderProxy::loopbackSkipsTheProxy()
{
    PageLoader browser;
    browser.load(m_origin->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(browser));
    QCOMPARE(support::loadedVersion(browser), u"direct"_s);
    QCOMPARE(m_proxy->connections(), 0);
}

QTEST_GUILESS_MAIN(TestPageLoaderProxy)
#include "tst_proxy.moc"
