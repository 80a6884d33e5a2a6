// The page loader against real servers on 127.0.0.1: what loads, what fails
// and why, and that the caller's wait ends in every case.
#include <chrono>
#include <memory>

#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "httpserver.h"
#include "pages.h"
#include "web/html/parsejob.h"
#include "web/http/pageloader.h"
#include "web/http/transfer.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;
using Failure = PageLoader::Failure;

// The tests drive a PageLoader through whole loads against three local servers: one plain, one
// with a trusted certificate and one with an untrusted one. initTestCase starts the servers once
// and registers the routes, and the data functions then pair a route with the outcome it must
// have. Most bodies follow one path: load an address, let waitLikeTheUpdateCheck run until the
// loader is done, then compare the version found in the document, the failure kind, its reason and
// the ready states recorded by a spy. The servers and their request counts are shared by the tests
// and outlive each loader, so a count carries over from one test to the next.
Q_DECLARE_METATYPE(PageLoader::Failure)

namespace {

// A failure kind by its name, so that a wrong one reads plainly.
QString nameOf(Failure failure)
{
    // valueToKey gives null for a value that is no enumerator; that becomes an empty string here,
    // so the comparison fails instead of crashing.
    return QString::fromLatin1(QMetaEnum::fromType<Failure>().valueToKey(int(failure)));
}

// Flattens the recorded signals into the state numbers they carried, in order. A load that starts
// and ends once reads {1, 4}, whether it succeeded or failed.
QList<int> states(const QSignalSpy& spy)
{
    QList<int> result;
    for (const QList<QVariant>& arguments : spy)
        result.append(arguments.at(0).toInt());
    return result;
}

// Distinct formatting elements left open are recreated inside every new
// block: the tree grows with their number times the blocks'.
QByteArray amplifyingPage()
{
    QByteArray page = "<p>";
    // The attribute names a0 to a999 make every b distinct, since a parser keeps only three
    // identical entries in its list of open formatting elements. Each of the 10000 blocks then
    // recreates all 1000, about ten million elements from some 128 KB of markup. The page is thus
    // well within the size limit and can only fail on memory.
    for (int i = 0; i < 1000; ++i)
        page += "<b a" + QByteArray::number(i) + '>';
    return page + QByteArray("<div>x</div>").repeated(10000) + support::versionPage("late");
}

// Brings a page to exactly size bytes with a trailing comment, which leaves the elements before it
// alone. The comment marks take 7 bytes, so size must be at least page.size() + 7; below that the
// filler is empty and the result comes out longer than asked.
QByteArray padded(const QByteArray& page, qsizetype size)
{
    const QByteArray open = "<!--";
    const QByteArray close = "-->";
    return page + open + QByteArray(size - page.size() - open.size() - close.size(), 'x') + close;
}

} // namespace

class TestPageLoader final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first data function, which matters because the data functions
    // ask the servers for their ports.
    void initTestCase();

    void loads_data();
    void loads();
    void readyStateGoesFromZeroThroughOneToFour();
    void failures_data();
    void failures();
    void refusedAddressesMakeNoRequest_data();
    void refusedAddressesMakeNoRequest();
    void newerNavigationWins_data();
    void newerNavigationWins();
    void everyNavigationReachesTheServer();
    void stopAbandonsTheLoad();
    void failedLoadDropsThePreviousDocument();
    void staysResponsiveWhileParsing();

private:
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<HttpServer> m_https;
    std::unique_ptr<HttpServer> m_untrusted;
    // The connection of the latest request for /held, set by that route's handler and left
    // unanswered. It turns null by itself when the socket is destroyed, so a test has to check it
    // before writing.
    QPointer<QTcpSocket> m_held;
    quint16 m_closedPort = 0;
};

void TestPageLoader::initTestCase()
{
    support::clearProxyEnvironment();
    HttpServer::trustTheTrustedCertificate();
    m_http = std::make_unique<HttpServer>();
    m_https = std::make_unique<HttpServer>(HttpServer::Tls::trusted);
    m_untrusted = std::make_unique<HttpServer>(HttpServer::Tls::untrusted);
    QVERIFY(m_http->port() && m_https->port() && m_untrusted->port());

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
    closed.close();

    using support::versionPage;
    const auto encoded = [](const QByteArray& body, const QByteArray& coding) {
        Reply reply = Reply::html(body);
        reply.headers.append({"Content-Encoding", coding});
        return reply;
    };
    HttpServer& http = *m_http;
    http.serve("/page", Reply::html(versionPage("1.5")));
    http.serve("/chunked", Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n"
                                      "10\r\n<input id=versio\r\n"
                                      "D\r\nn value=2.5>\n\r\n0\r\n\r\n"));
    http.serve("/close-delimited", Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                              "Connection: close\r\n\r\n" +
                                              versionPage("3")));
    http.serve("/gzip", encoded(support::gzipped(versionPage("gzip")), "gzip"));
    http.serve("/deflate", encoded(support::deflated(versionPage("deflate")), "deflate"));
    http.serve("/gzip-gzip",
               encoded(support::gzipped(support::gzipped(versionPage("twice"))), "gzip, gzip"));
    Reply stacked = encoded(support::gzipped(support::deflated(versionPage("stacked"))), "deflate");
    stacked.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    http.serve("/deflate-then-gzip", stacked);
    // Fetch combines the fields, and of the types the last that parses counts.
    Reply twoTypes = Reply::html(versionPage("two types"));
    twoTypes.headers = {{"Content-Type", "text/plain;charset=gbk"}, {"Content-Type", "text/html"}};
    http.serve("/two-types", twoTypes);
    Reply charset = Reply::html("<meta charset=utf-8><input id=version value='\xE9'>");
    charset.headers = {{"Content-Type", "text/html; charset=windows-1252"}};
    http.serve("/charset", charset);
    http.serve("/nul", Reply::html(QByteArray("<p>a") + '\0' + "b</p>" + versionPage("nul")));
    http.serve("/exact", Reply::html(padded(versionPage("exact"), PageLoader::maxPageBytes)));
    http.serve("/deep-div", Reply::html(support::deepPage("<div>")));
    http.serve("/deep-b", Reply::html(support::deepPage("<b>")));
    const QList<QByteArray> redirects = {"301 Moved Permanently", "302 Found", "303 See Other",
                                         "307 Temporary Redirect", "308 Permanent Redirect"};
    http.serve("/hop/0", Reply::html(versionPage("hops")));
    for (int n = 1; n <= 6; ++n)
        http.serve(
            "/hop/" + QString::number(n),
            Reply::redirect("/hop/" + QByteArray::number(n - 1), redirects[n % redirects.size()]));
    http.serve("/relative", Reply::redirect("page"));
    http.serve("/upgrade",
               Reply::redirect(m_https->url(u"/page"_s).toLatin1(), "301 Moved Permanently"));

    http.serve("/404", Reply::html(versionPage("1.5"), "404 Not Found"));
    http.serve("/500", Reply::html("", "500 Internal Server Error"));
    http.serve("/bare-301", Reply::html("", "301 Moved Permanently"));
    // Content-Length 10000, of which a few thousand bytes arrive.
    http.serve("/reset",
               Reply::html(padded(versionPage("half"), 10000)).delivered(Reply::Delivery::reset));
    http.serve("/junk", Reply::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n\x01\x02garbage"));
    http.serve("/over", Reply::html(padded(versionPage("over"), PageLoader::maxPageBytes + 1)));
    http.serve("/endless", Reply::html(QByteArray("<b>x</b> ").repeated(1820).left(16 * 1024))
                               .delivered(Reply::Delivery::endless));
    http.serve("/bomb", encoded(support::gzipped(QByteArray(16 * 1024 * 1024, ' ')), "gzip"));
    http.serve("/bomb-in-gzip",
               encoded(support::gzipped(support::gzipped(QByteArray(16 * 1024 * 1024, ' '))),
                       "gzip, gzip"));
    http.serve("/complex", Reply::html(amplifyingPage()));
    QByteArray damaged = support::gzipped(versionPage("damaged"));
    damaged.replace(12, 8, QByteArray(8, '\xFF'));
    http.serve("/damaged-gzip", encoded(damaged, "gzip"));
    const QByteArray gzip = support::gzipped(versionPage("cut"));
    http.serve("/cut-gzip", encoded(gzip.left(gzip.size() / 2), "gzip"));
    http.serve("/cut-inside-gzip",
               encoded(support::gzipped(gzip.left(gzip.size() / 2)), "gzip, gzip"));
    http.serve("/to-file", Reply::redirect("file:///etc/passwd"));
    http.serve("/to-data", Reply::redirect("data:text/html,<input id=version>"));
    http.serve("/loop", Reply::redirect("/loop"));
    http.serve("/stall", Reply::html(versionPage("never")).delivered(Reply::Delivery::silent));
    http.serve("/trickle",
               Reply::html(versionPage("slow")).delivered(Reply::Delivery::trickle, 20));
    http.serve("/close-early", Reply().delivered(Reply::Delivery::closeEarly));
    Reply counted = Reply::html(versionPage("1"));
    counted.headers = {
        {"Content-Type", "text/html"}, {"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}};
    http.serve("/counted", counted);
    http.serve("/held", [this](QTcpSocket* socket) { m_held = socket; });

    m_https->serve("/page", Reply::html(versionPage("tls")));
    m_https->serve("/downgrade", Reply::redirect(m_http->url(u"/page"_s).toLatin1()));
    m_untrusted->serve("/page", Reply::html(versionPage("untrusted")));
}

void TestPageLoader::loads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const auto http = [this](const char* path) { return m_http->url(QString::fromLatin1(path)); };
    QTest::newRow("Content-Length") << http("/page") << u"1.5"_s;
    QTest::newRow("chunked") << http("/chunked") << u"2.5"_s;
    QTest::newRow("ended by closing") << http("/close-delimited") << u"3"_s;
    QTest::newRow("gzip") << http("/gzip") << u"gzip"_s;
    QTest::newRow("deflate") << http("/deflate") << u"deflate"_s;
    QTest::newRow("gzip, gzip") << http("/gzip-gzip") << u"twice"_s;
    QTest::newRow("deflate, then gzip in a field of its own")
        << http("/deflate-then-gzip") << u"stacked"_s;
    QTest::newRow("two Content-Type fields, text/html last")
        << http("/two-types") << u"two types"_s;
    QTest::newRow("charset of the Content-Type") << http("/charset") << u"\u00E9"_s;
    QTest::newRow("NUL byte before the element") << http("/nul") << u"nul"_s;
    QTest::newRow("exactly 256 KiB") << http("/exact") << u"exact"_s;
    QTest::newRow("nested b as deep as fits") << http("/deep-b") << u"deep"_s;
    QTest::newRow("nested div as deep as fits") << http("/deep-div") << u"deep"_s;
    QTest::newRow("five redirects") << http("/hop/5") << u"hops"_s;
    QTest::newRow("relative redirect") << http("/relative") << u"1.5"_s;
    QTest::newRow("https") << m_https->url(u"/page"_s) << u"tls"_s;
    QTest::newRow("redirect from http up to https") << http("/upgrade") << u"tls"_s;
}

void TestPageLoader::loads()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);

    PageLoader loader;
    loader.setDeadline(2min); // the deep pages take seconds to parse
    loader.load(address);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), expected);
    QCOMPARE(nameOf(loader.failure()), u"none"_s);
    QVERIFY(!loader.failed());
    // A success must leave no text behind, since failureReason is meant for failures alone.
    QCOMPARE(loader.failureReason(), QString());
}

void TestPageLoader::readyStateGoesFromZeroThroughOneToFour()
{
    PageLoader loader;
    QCOMPARE(loader.readyState(), web::ReadyState::uninitialized);
    QVERIFY(!loader.document());
    QVERIFY(!loader.failed());

    // The spy has to exist before load(), which switches to loading before it returns; a later one
    // would miss the 1.
    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    loader.load(m_http->url(u"/page"_s));
    QCOMPARE(loader.readyState(), web::ReadyState::loading);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    // States 2 and 3 are never announced: a load goes straight from loading to complete.
    QCOMPARE(states(changes), (QList<int>{1, 4}));
    QVERIFY(loader.document());
    // The document stays readable, as the update check reads it twice.
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
}

void TestPageLoader::failures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("deadlineMs"); // 0: the default
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason"); // empty: any, as long as there is one

    const auto http = [this](const char* path) { return m_http->url(QString::fromLatin1(path)); };
    QTest::newRow("404 with the element in its body")
        << http("/404") << 0 << Failure::status << u"the server answered 404 Not Found"_s;
    QTest::newRow("500") << http("/500") << 0 << Failure::status
                         << u"the server answered 500 Internal Server Error"_s;
    QTest::newRow("redirect status without Location")
        << http("/bare-301") << 0 << Failure::status
        << u"the server answered 301 Moved Permanently"_s;
    QTest::newRow("closed port") << u"http://127.0.0.1:%1/page"_s.arg(m_closedPort) << 0
                                 << Failure::network << QString();
    QTest::newRow("reset mid-body") << http("/reset") << 0 << Failure::network << QString();
    QTest::newRow("closed before any byte")
        << http("/close-early") << 0 << Failure::network << QString();
    QTest::newRow("junk instead of HTTP") << http("/junk") << 0 << Failure::network << QString();
    QTest::newRow("untrusted certificate")
        << m_untrusted->url(u"/page"_s) << 0 << Failure::network
        << u"the secure connection to the server failed: its certificate is self-signed"_s;
    QTest::newRow("page one byte over 256 KiB")
        << http("/over") << 0 << Failure::tooLarge << u"the page is larger than 256 KiB"_s;
    QTest::newRow("endless chunked body")
        << http("/endless") << 0 << Failure::tooLarge << u"the page is larger than 256 KiB"_s;
    QTest::newRow("gzip bomb") << http("/bomb") << 0 << Failure::tooLarge
                               << u"the page is larger than 256 KiB"_s;
    QTest::newRow("gzip, gzip: a bomb inside")
        << http("/bomb-in-gzip") << 0 << Failure::tooLarge << u"the page is larger than 256 KiB"_s;
    QTest::newRow("damaged gzip") << http("/damaged-gzip") << 0 << Failure::network
                                  << u"the page's compressed data is damaged"_s;
    QTest::newRow("gzip, gzip: the inner one cut short")
        << http("/cut-inside-gzip") << 0 << Failure::network
        << u"the page's compressed data is cut short"_s;
    QTest::newRow("gzip cut short") << http("/cut-gzip") << 0 << Failure::network
                                    << u"the page's compressed data is cut short"_s;
    QTest::newRow("markup beyond the parser's memory limit")
        << http("/complex") << 120000 << Failure::tooLarge
        << u"the page is too complex to read: the parser would need over 256 MiB"_s;
    QTest::newRow("redirect to file:")
        << http("/to-file") << 0 << Failure::redirect << u"redirect to file: refused"_s;
    QTest::newRow("redirect to data:")
        << http("/to-data") << 0 << Failure::redirect << u"redirect to data: refused"_s;
    QTest::newRow("six redirects")
        << http("/hop/6") << 0 << Failure::redirect << u"more than 5 redirects"_s;
    QTest::newRow("redirect loop")
        << http("/loop") << 0 << Failure::redirect << u"more than 5 redirects"_s;
    QTest::newRow("redirect from https down to http")
        << m_https->url(u"/downgrade"_s) << 0 << Failure::redirect
        << u"redirect from https to http refused"_s;
    // A silent server and one that stops after the head: tst_exchange's
    // deadline table.
    // Never idle long enough for an inactivity timeout, yet far too slow.
    QTest::newRow("trickling server")
        << http("/trickle") << 1000 << Failure::timeout << u"the page did not load within 1 s"_s;
}

void TestPageLoader::failures()
{
    QFETCH(QString, address);
    QFETCH(int, deadlineMs);
    QFETCH(Failure, failure);
    QFETCH(QString, reason);

    PageLoader loader;
    // Zero in the table leaves the loader's own deadline in force.
    if (deadlineMs > 0)
        loader.setDeadline(std::chrono::milliseconds(deadlineMs));
    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    loader.load(address);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));

    // Compared by hand so that a mismatch prints the loader's reason along with the kind it
    // reported.
    QVERIFY2(loader.failure() == failure,
             qPrintable(nameOf(loader.failure()) + u": "_s + loader.failureReason()));
    QVERIFY(loader.failed());
    if (reason.isEmpty())
        QVERIFY2(!loader.failureReason().isEmpty(), "a failure needs a reason");
    else
        QCOMPARE(loader.failureReason(), reason);
    // Holds even for rows whose body arrived in part or in full, such as the 404 page: a failed
    // load offers nothing to read.
    QVERIFY(!loader.document());
    // A failure also ends in complete, and just once, which is what releases a caller waiting for
    // state 4.
    QCOMPARE(states(changes), (QList<int>{1, 4}));
}

void TestPageLoader::refusedAddressesMakeNoRequest_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    QTest::newRow("file:") << u"file:///etc/passwd"_s << u"file: addresses are refused"_s;
    QTest::newRow("qrc:") << u"qrc:/data/trusted.key"_s << u"qrc: addresses are refused"_s;
    QTest::newRow("data:") << u"data:text/html,<input id=version value=1>"_s
                           << u"data: addresses are refused"_s;
    // Uses the port of the running HTTP server, so that an attempt to connect would show in the
    // connection count below.
    QTest::newRow("ftp:") << u"ftp://127.0.0.1:%1/page"_s.arg(m_http->port())
                          << u"ftp: addresses are refused"_s;
    QTest::newRow("javascript:") << u"javascript:alert(1)"_s
                                 << u"javascript: addresses are refused"_s;
    QTest::newRow("empty") << QString() << u"the address is not valid"_s;
    // Without a scheme the text parses as a relative path, not as a host, so it is refused as
    // invalid and not for a missing host.
    QTest::newRow("no scheme") << u"127.0.0.1/page"_s << u"the address is not valid"_s;
    QTest::newRow("no host") << u"http:///page"_s << u"the address has no host"_s;
}

void TestPageLoader::refusedAddressesMakeNoRequest()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);

    PageLoader loader;
    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    // Other tests share this server, so only the difference from this count means anything.
    const int connectionsBefore = m_http->connections();
    loader.load(address);

    // Done before Navigate returns, and no reply was ever created.
    QCOMPARE(loader.readyState(), web::ReadyState::complete);
    QCOMPARE(nameOf(loader.failure()), u"address"_s);
    QCOMPARE(loader.failureReason(), reason);
    QVERIFY(!loader.document());
    // Looks among the loader's children for a transfer left over from an address that should never
    // have got that far.
    QVERIFY(!loader.findChild<web::Transfer*>());
    QCOMPARE(states(changes), (QList<int>{1, 4}));
    // Runs the event loop for a moment, since a stray connection could not be accepted and counted
    // without it.
    QTest::qWait(50);
    QCOMPARE(m_http->connections(), connectionsBefore);
}

void TestPageLoader::newerNavigationWins_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("waitForParse");

    QTest::newRow("while the first is downloading") << m_http->url(u"/held"_s) << false;
    QTest::newRow("while the first is parsing") << m_http->url(u"/deep-div"_s) << true;
}

void TestPageLoader::newerNavigationWins()
{
    QFETCH(QString, first);
    QFETCH(bool, waitForParse);

    PageLoader loader;
    loader.setDeadline(2min);
    loader.load(first);
// Qt 6.8's QTRY_* macros narrow their own chrono timeout to int inside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    if (waitForParse)
        QTRY_VERIFY_WITH_TIMEOUT(loader.isParsing(), 30000);
    else
        QTRY_VERIFY(m_held);
#pragma GCC diagnostic pop

    loader.load(m_http->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);

    // The first load's late answer, or its parse's result, must change nothing.
    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    if (m_held) {
        m_held->write(Reply::html(support::versionPage("stale")).message());
        m_held->disconnectFromHost();
    }
// Qt 6.8's QTRY_* macros narrow their own chrono timeout to int inside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    QTRY_COMPARE_WITH_TIMEOUT(web::HtmlParseJob::running(), 0, 60000);
#pragma GCC diagnostic pop
    QTest::qWait(100);
    QCOMPARE(loader.readyState(), web::ReadyState::complete);
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
    QVERIFY(changes.isEmpty());
}

void TestPageLoader::everyNavigationReachesTheServer()
{
    PageLoader loader;
    for (int i = 0; i < 2; ++i) {
        loader.load(m_http->url(u"/counted"_s));
        QVERIFY(support::waitLikeTheUpdateCheck(loader));
        QCOMPARE(support::loadedVersion(loader), u"1"_s);
    }
    // No other test asks for /counted, so the total can be compared directly: one request for each
    // load, none answered from a cache.
    QCOMPARE(m_http->requests("/counted"), 2);
}

void TestPageLoader::stopAbandonsTheLoad()
{
    PageLoader loader;
    loader.stop(); // nothing under way: nothing happens
    QCOMPARE(loader.readyState(), web::ReadyState::uninitialized);

    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    loader.load(m_http->url(u"/stall"_s));
// Qt 6.8's QTRY_* macros narrow their own chrono timeout to int inside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    QTRY_VERIFY(m_http->requests("/stall") > 0);
#pragma GCC diagnostic pop
    loader.stop();
    QCOMPARE(loader.readyState(), web::ReadyState::complete);
    QCOMPARE(nameOf(loader.failure()), u"aborted"_s);
    QCOMPARE(loader.failureReason(), u"the load was stopped"_s);
    QVERIFY(!loader.document());
    QCOMPARE(states(changes), (QList<int>{1, 4}));

    loader.stop();
    QCOMPARE(states(changes), (QList<int>{1, 4}));
}

// One loader goes through success, failure and success again: each load must clear what the last
// one left, the document as well as the failure.
void TestPageLoader::failedLoadDropsThePreviousDocument()
{
    PageLoader loader;
    loader.load(m_http->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY(loader.document());

    loader.load(m_http->url(u"/404"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY(loader.failed());
    QVERIFY(!loader.document());

    loader.load(m_http->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY(!loader.failed());
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
}

void TestPageLoader::staysResponsiveWhileParsing()
{
    PageLoader loader;
    loader.setDeadline(2min);
    int ticksWhileParsing = 0;
    QTimer tick;
    // The lambda refers to local variables. The timer is declared after them and so destroyed
    // first, which ends the connection while they still exist.
    connect(&tick, &QTimer::timeout, &tick, [&] {
        if (loader.isParsing())
            ++ticksWhileParsing;
    });
    // An interval of zero fires on each pass of the event loop, so the ticks counted during the
    // parse show that the loop kept turning.
    tick.start(0ms);

    loader.load(m_http->url(u"/deep-b"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"deep"_s);
    // A parse on the GUI thread would have let no tick through.
    QVERIFY2(ticksWhileParsing > 1, qPrintable(QString::number(ticksWhileParsing)));
}

// Supplies a main with a QCoreApplication: sockets and timers get their event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(TestPageLoader)
#include "tst_pageloader.moc"
