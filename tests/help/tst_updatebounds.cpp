// The update check's answer to each way a load can fail, and its bound: a
// click is answered within the bound of its own, never before it, also when
// a second check starts inside the first one's wait.
#include <chrono>
#include <memory>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "help/updatecheck.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"
#include "platform/webbrowser.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;

// Lets a Reply be a column of test data, stored by addColumn and read back by QFETCH.
Q_DECLARE_METATYPE(support::Reply)

namespace {

const QString versionPath = u"/page/vantorel"_s;

Reply delivered(Reply reply, Reply::Delivery delivery)
{
    reply.delivery = delivery;
    return reply;
}

// With nothing arriving, the load can end only by a deadline, the check's bound or Stop(), which
// is what the rows using it need.
Reply silent()
{
    return delivered(Reply(), Reply::Delivery::silent);
}

struct Shown
{
    qint64 atMs; // since the first click
    QString text;
};

// The check as the window holds it, over a browser of its own, its messages
// recorded with the time they came.
class Checker final
{
    Q_DISABLE_COPY_MOVE(Checker)

public:
    // Initialisation follows the order of declaration, not of this list: the window and the
    // browser must be declared before the check that is built on them, and are destroyed after it.
    // The message callback captures this and uses shown and m_clock, which are declared earlier
    // still, so both outlive the check.
    explicit Checker(const QString& versionPage)
        : m_browser(&m_window), m_check(
                                    m_window, m_browser,
                                    [this](platform::MessageIcon, const QString& text) {
                                        // The time is taken as the message arrives, not when
                                        // click() returns, since a nested check can hold the outer
                                        // call up.
                                        shown.append({m_clock.elapsed(), text});
                                    },
                                    help::UpdatePages{versionPage, support::downloadPage()})
    {
    }

    platform::WebBrowser& browser() { return m_browser; }
    help::UpdateCheck& check() { return m_check; }
    qint64 elapsed() const { return m_clock.elapsed(); }
    // The first click starts the clock.
    void click()
    {
        // A second click leaves the clock running, so its answer too is timed from the first. The
        // start must come before the check, whose callback reads the clock.
        if (!m_clock.isValid())
            m_clock.start();
        m_check.lookforupdatesClick();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.text;
        return out;
    }

    QList<Shown> shown;

private:
    QElapsedTimer m_clock;
    QWidget m_window;
    platform::WebBrowser m_browser;
    help::UpdateCheck m_check;
};

} // namespace

class TestUpdateBounds final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failureKinds_data();
    void failureKinds();
    void ownBoundNeverEarly_data();
    void ownBoundNeverEarly();
    void nestedChecksKeepTheirBounds();

private:
    std::unique_ptr<HttpServer> m_server;
};

// Runs before each data row, so no row meets the routes or the proxy setting of the row before it.
void TestUpdateBounds::init()
{
    support::clearProxyEnvironment();
    m_server = std::make_unique<HttpServer>();
}

// Runs also after a failed comparison has left the test function early, so the http_proxy of a
// proxy row cannot leak into later tests.
void TestUpdateBounds::cleanup()
{
    m_server.reset();
    support::clearProxyEnvironment();
}

void TestUpdateBounds::failureKinds_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("viaProxy"); // the server then plays a proxy for vantorel.test
    // 0 stands for two minutes, see failureKinds().
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("address"); // empty: the server's version page
    QTest::addColumn<int>("stopAtMs");    // the browser is stopped then; 0: never
    QTest::addColumn<QString>("message");

    // The page holds a readable number, so a faulty answer taken for a good one would show the
    // latest-version message and fail its row.
    const QByteArray page = support::versionPage("100");
    // Ends after a header line, without the blank line that closes the head: each row adds its own
    // length or chunking header and then that line.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    QTest::newRow("interim answers, then the page")
        << Reply::raw(
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" +
               head + "Content-Length: " + QByteArray::number(page.size()) + "\r\n\r\n" + page)
        << false << 0 << QString() << 0 << support::latestVersionMessage();
    QTest::newRow("timeout: nothing came")
        << silent() << false << 300 << QString() << 0
        << support::tooSlowMessage(std::chrono::milliseconds(300));
    // The page arrives whole, but its deep nesting keeps the parser busy past 250 ms, which the
    // message gives as 0.25 seconds.
    QTest::newRow("parse timeout: it came and could not be read in time")
        << Reply::html(support::deepPage("<div>")) << false << 250 << QString() << 0
        << support::failedCheckMessage(
               u"The update page arrived but could not be read within 0.25 seconds."_s);
    // A chunk size is written in hexadecimal digits, and "zz" has none.
    QTest::newRow("network: a broken chunk")
        << Reply::raw(head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + page) << false << 0
        << QString() << 0
        << support::notLoadedMessage(
               u"the server's chunked answer is damaged: a chunk size is not a number"_s);
    // The size 400 is hexadecimal and announces 1024 bytes; the zero-sized chunk that ends a
    // chunked body is not sent.
    QTest::newRow("network: a chunked body cut short")
        << Reply::raw(head + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + page) << false << 0
        << QString() << 0
        << support::notLoadedMessage(
               u"the connection closed before the whole page arrived (its last chunk is missing)"_s);
    QTest::newRow("status: the server's")
        << Reply::html(page, "404 Not Found") << false << 0 << QString() << 0
        << support::notLoadedMessage(u"the server answered 404 Not Found"_s);
    // Unlike the 100 and 103 of the first row, 101 is taken as the final answer, so the check does
    // not wait for a page after it.
    QTest::newRow("status: 101 is no page")
        << Reply::raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n") << false << 0
        << QString() << 0
        << support::notLoadedMessage(u"the server answered 101 Switching Protocols"_s);
    QTest::newRow("status: the proxy's")
        << Reply::raw("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                      "realm=x\r\nContent-Length: 0\r\n\r\n")
        << true << 0 << QString() << 0
        << support::notLoadedMessage(u"the proxy answered 407 Proxy Authentication Required"_s);
    QTest::newRow("redirect") << Reply::redirect("file:///etc/passwd") << false << 0 << QString()
                              << 0 << support::notLoadedMessage(u"redirect to file: refused"_s);
    // 300 KiB of padding alone exceeds the 256 KiB cap, so the readable number at the front does
    // not count.
    QTest::newRow("too large") << Reply::html(page + QByteArray(300 * 1024, ' ')) << false << 0
                               << QString() << 0
                               << support::notLoadedMessage(u"the page is larger than 256 KiB"_s);
    QTest::newRow("address") << Reply() << false << 0 << u"ftp://127.0.0.1/page/vantorel"_s << 0
                             << support::notLoadedMessage(u"ftp: addresses are refused"_s);
    QTest::newRow("aborted: the browser was stopped")
        << silent() << false << 0 << QString() << 100
        << support::notLoadedMessage(u"the load was stopped"_s);
}

void TestUpdateBounds::failureKinds()
{
    QFETCH(Reply, reply);
    QFETCH(bool, viaProxy);
    QFETCH(int, deadlineMs);
    QFETCH(QString, address);
    QFETCH(int, stopAtMs);
    QFETCH(QString, message);

    m_server->serve(versionPath, reply);
    if (address.isEmpty())
        address = m_server->url(versionPath);
    // The .test domain is reserved and does not resolve in public DNS, so the answer can come only
    // through the proxy, here the test server itself.
    if (viaProxy) {
        qputenv("http_proxy", u"http://127.0.0.1:%1"_s.arg(m_server->port()).toLatin1());
        address = u"http://vantorel.test"_s + versionPath;
    }
    Checker checker(address);
    // The long default keeps a slow machine from turning the other rows into timeouts.
    checker.browser().setDeadline(deadlineMs ? std::chrono::milliseconds(deadlineMs) : 2min);
    // Armed before the click, because click() returns only once the check has ended; the timer
    // fires inside its wait. With the browser as context, the call is dropped if the browser is
    // gone.
    if (stopAtMs)
        QTimer::singleShot(stopAtMs, &checker.browser(), [&checker] { checker.browser().Stop(); });
    checker.click();
    // The whole list is compared, so a second message would fail as surely as a wrong one.
    QCOMPARE(checker.texts(), QStringList{message});
}

void TestUpdateBounds::ownBoundNeverEarly_data()
{
    QTest::addColumn<int>("boundMs");

    QTest::newRow("half a second") << 500;
    QTest::newRow("1.2 s") << 1200;
}

void TestUpdateBounds::ownBoundNeverEarly()
{
    QFETCH(int, boundMs);

    m_server->serve(versionPath, silent());
    Checker checker(m_server->url(versionPath));
    checker.browser().setDeadline(2min); // the check's own bound comes first
    checker.check().setBound(std::chrono::milliseconds(boundMs));
    checker.click();
    QCOMPARE(checker.texts(),
             QStringList{support::tooSlowMessage(std::chrono::milliseconds(boundMs))});
    // elapsed() rounds down to whole milliseconds, so an answer after 499.9 ms counts as 499 and
    // fails a bound of 500.
    QVERIFY2(checker.shown.first().atMs >= boundMs,
             qPrintable(u"after %1 ms"_s.arg(checker.shown.first().atMs)));
    // Nobody waits for that load any more.
    QCOMPARE(checker.browser().ReadyState(), web::ReadyState::complete);
}

void TestUpdateBounds::nestedChecksKeepTheirBounds()
{
    constexpr int boundMs = 1500;
    constexpr int secondClickMs = 1000;
    m_server->serve(versionPath, silent());
    Checker checker(m_server->url(versionPath));
    // As in use: the browser's bound and the check's are the same.
    checker.browser().setDeadline(std::chrono::milliseconds(boundMs));
    checker.check().setBound(std::chrono::milliseconds(boundMs));

    // Both stay at -1 if the timer does not fire, and the comparison with 1 below then fails.
    qint64 secondClickAt = -1;
    qsizetype shownWhenSecondEnded = -1;
    // Fires at about 1000 ms, inside the wait of the click below, so the second check runs nested
    // on the first one's stack and must return before the first can.
    QTimer::singleShot(secondClickMs, &checker.browser(), [&] {
        secondClickAt = checker.elapsed();
        checker.click();
        // Counted before the outer check gets control back: 1 means that only the second has
        // answered.
        shownWhenSecondEnded = checker.shown.size();
    });
    checker.click();

    const QString tooSlow = support::tooSlowMessage(std::chrono::milliseconds(boundMs));
    // Both texts are the same and cannot tell which check spoke; the count below settles that, and
    // with it which entry of shown is whose.
    QCOMPARE(checker.texts(), (QStringList{tooSlow, tooSlow}));
    // The second answered first, inside the first one's wait.
    QCOMPARE(shownWhenSecondEnded, 1);
    const qint64 second = checker.shown[0].atMs;
    const qint64 first = checker.shown[1].atMs;
    qInfo("second click at %lld ms; answers at %lld ms (second) and %lld ms (first)", secondClickAt,
          second, first);
    // Neither before the bound of the page's first request...
    QVERIFY(second >= boundMs);
    QVERIFY(first >= boundMs);
    // ...and the first click is answered before the second's bound would end.
    QVERIFY2(first < secondClickAt + boundMs, qPrintable(QString::number(first)));
}

QTEST_MAIN(TestUpdateBounds)
#include "tst_updatebounds.moc"
