// Closing the program while a page is being parsed: the browser goes at once,
// its parse thread stops by itself, and the process exits cleanly even while
// that thread is still winding down (the sanitizer build checks for leaks at
// exit).
#include "platform/webbrowser.h"

#include <chrono>

#include <QTest>

#include "browsertest.h"
#include "httpserver.h"
#include "platform/htmlparsejob.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using platform::WebBrowser;

class TestWebBrowserShutdown final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void destroyedWhileParsing();
    // Last: the process exits right after it.
    void exitWhileParsing();

private:
    std::unique_ptr<WebBrowser> parsingBrowser();

    std::unique_ptr<HttpServer> m_server;
};

void TestWebBrowserShutdown::initTestCase()
{
    pagetest::clearProxyEnvironment();
    m_server = std::make_unique<HttpServer>();
    // Seconds of parsing, in small steps that notice a cancellation.
    m_server->serve("/deep", Reply::html(pagetest::deepPage("<div>")));
}

std::unique_ptr<WebBrowser> TestWebBrowserShutdown::parsingBrowser()
{
    auto browser = std::make_unique<WebBrowser>();
    browser->setDeadline(2min);
    browser->Navigate(m_server->url(u"/deep"_s));
    if (!QTest::qWaitFor([&] { return browser->isParsing(); }, 30000))
        return nullptr;
    return browser;
}

void TestWebBrowserShutdown::destroyedWhileParsing()
{
    std::unique_ptr<WebBrowser> browser = parsingBrowser();
    QVERIFY(browser);
    QVERIFY(platform::HtmlParseJob::running() > 0);
    browser.reset();
    QTRY_COMPARE_WITH_TIMEOUT(platform::HtmlParseJob::running(), 0, 60000);
}

void TestWebBrowserShutdown::exitWhileParsing()
{
    std::unique_ptr<WebBrowser> browser = parsingBrowser();
    QVERIFY(browser);
    browser.reset();
}

QTEST_MAIN(TestWebBrowserShutdown)
#include "tst_webbrowsershutdown.moc"
