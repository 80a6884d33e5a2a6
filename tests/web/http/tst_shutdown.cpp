// Closing the program while a page is being parsed: the browser cancels its
// parse, which stops within milliseconds, and waits for it as it goes, so no
// parse outlives it and the process exits cleanly at once (the sanitizer
// build checks for leaks at exit).
#include <chrono>

#include <QTest>

#include "httpserver.h"
#include "pages.h"
#include "web/html/parsejob.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;

class TestPageLoaderShutdown final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void destroyedWhileParsing();
    // Last: the process exits right after it.
    void exitWhileParsing();

private:
    std::unique_ptr<PageLoader> parsingBrowser();

    std::unique_ptr<HttpServer> m_server;
};

void TestPageLoaderShutdown::initTestCase()
{
    support::clearProxyEnvironment();
    m_server = std::make_unique<HttpServer>();
    // Seconds of parsing, in small steps that notice a cancellation.
    m_server->serve("/deep", Reply::html(support::deepPage("<div>")));
}

std::unique_ptr<PageLoader> TestPageLoaderShutdown::parsingBrowser()
{
    auto browser = std::make_unique<PageLoader>();
    browser->setDeadline(2min);
    browser->load(m_server->url(u"/deep"_s));
    if (!QTest::qWaitFor([&] { return browser->isParsing(); }, 30000))
        return nullptr;
    return browser;
}

void TestPageLoaderShutdown::destroyedWhileParsing()
{
    std::unique_ptr<PageLoader> browser = parsingBrowser();
    QVERIFY(browser);
    QCOMPARE(web::HtmlParseJob::running(), 1);
    browser.reset();
    QCOMPARE(web::HtmlParseJob::running(), 0);
}

void TestPageLoaderShutdown::exitWhileParsing()
{
    std::unique_ptr<PageLoader> browser = parsingBrowser();
    QVERIFY(browser);
    browser.reset();
}

QTEST_GUILESS_MAIN(TestPageLoaderShutdown)
#include "tst_shutdown.moc"
