// Pages built to hurt: the check must end with the message the page calls
// for, holding no more memory than one page may need, while the window's
// event loop keeps running.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include "httpserver.h"
#include "memoryprobe.h"
#include "messages.h"
#include "pages.h"
#include "platform/webbrowser.h"
#include "web/http/pageloader.h"
#include "window.h"

using namespace std::chrono_literals;
using support::HttpServer;
using support::Reply;

namespace {

using Routes = QList<QPair<QString, Reply>>;

// Counts on a thread of its own, which nothing in the test can hold up: the
// ticks a GUI-thread timer of the same interval should have had meanwhile.
class ReferenceClock final
{
    Q_DISABLE_COPY_MOVE(ReferenceClock)

public:
    explicit ReferenceClock(std::chrono::milliseconds interval)
        : m_thread([this, interval](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(interval);
                  m_ticks.fetch_add(1);
              }
          })
    {
    }
    int ticks() const { return m_ticks.load(); }

private:
    std::atomic<int> m_ticks{0};
    std::jthread m_thread;
};

struct Outcome
{
    QStringList messages;
    qint64 peakGrowth = 0;
    int guiTicks = 0;
    int referenceTicks = 0;
};

} // namespace

Q_DECLARE_METATYPE(support::Reply)
Q_DECLARE_METATYPE(Routes)

class TestHostile final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostile_data();
    void hostile();

private:
    static Outcome lookForUpdates(const Routes& routes, std::chrono::milliseconds deadline);

    QByteArray m_bomb;
    qint64 m_baselineGrowth = 0;
};

Outcome TestHostile::lookForUpdates(const Routes& routes, std::chrono::milliseconds deadline)
{
    HttpServer server;
    for (const auto& [path, reply] : routes)
        server.serve(path, reply);
    support::Window window(server.url(support::versionPath()));
    // The check's own bound as well: on a slow machine (a sanitizer build)
    // the deepest pages outlast the program's 15 seconds.
    window.browser()->setDeadline(deadline);
    window.form().setUpdateBound(deadline);

    Outcome outcome;
    constexpr auto tick = 10ms;
    support::MemoryProbe memory;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        ++outcome.guiTicks;
        memory.sample();
    });
    ticker.start(tick);
    {
        const ReferenceClock reference(tick);
        window.lookForUpdates(); // returns once the check has ended
        outcome.referenceTicks = reference.ticks();
    }
    ticker.stop();
    outcome.peakGrowth = memory.peakGrowth();
    outcome.messages = window.texts();
    return outcome;
}

void TestHostile::initTestCase()
{
    support::clearProxyEnvironment();

    m_bomb = support::gzipBomb("<!DOCTYPE html><html><body><p>", qint64{1} << 30);

    // The first check in a process sets up Qt's network machinery for good;
    // the next are what ordinary checks cost: a small page, and a plain page
    // as large as a page may be, which the hostile pages are measured against.
    const QByteArray small = support::versionPage("101");
    const QByteArray full = support::deepPage("<p>Vantorel news</p>\n", small);
    for (const QByteArray& page : {small, small, full}) {
        const Outcome outcome = lookForUpdates({{support::versionPath(), Reply::html(page)}},
                                               web::PageLoader::defaultDeadline);
        QCOMPARE(outcome.messages, QStringList{support::newerVersionMessage()});
        qInfo("ordinary check of %lld bytes: peak memory growth %lld KiB", qint64(page.size()),
              outcome.peakGrowth / 1024);
        m_baselineGrowth = outcome.peakGrowth;
    }
}

void TestHostile::hostile_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<int>("deadlineMs"); // 0: the program's own
    QTest::addColumn<QString>("message");

    const auto only = [](const Reply& reply) { return Routes{{support::versionPath(), reply}}; };
    const QString newer = support::newerVersionMessage();
    const QString unreadable = support::unreadableMessage();
    const QString tooLarge = support::notLoadedMessage("the page is larger than 256 KiB");

    QTest::newRow("one byte a second: not there by the deadline")
        << only(Reply::html(support::versionPage("101")).delivered(Reply::Delivery::trickle, 1000))
        << 3000 << support::tooSlowMessage(std::chrono::seconds(3));

    QTest::newRow("endless chunked body: over the size cap")
        << only(Reply::html(QByteArray("<p>endless</p>").repeated(1024))
                    .delivered(Reply::Delivery::endless))
        << 0 << tooLarge;

    Reply bomb = Reply::html(m_bomb);
    bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    QTest::newRow("gzip unpacking to 1 GiB: over the size cap once unpacked")
        << only(bomb) << 0 << tooLarge;

    QTest::newRow("redirect loop: refused after the fifth redirect")
        << Routes{{support::versionPath(), Reply::redirect("/loop")},
                  {"/loop", Reply::redirect(support::versionPath().toLatin1())}}
        << 0 << support::notLoadedMessage("more than 5 redirects");

    Reply headers = Reply::html(support::versionPage("101"));
    for (int i = 0; i < 1024; ++i)
        headers.headers.append(
            qMakePair("X-Padding-" + QByteArray::number(i), QByteArray(1000, 'h')));
    QTest::newRow("1 MiB of headers before a valid page: refused, over libcurl's 300 KiB")
        << only(headers) << 0
        << support::notLoadedMessage("the head of the server's answer is larger than 300 KiB");

    const QByteArray element = support::versionElement("101");
    QTest::newRow("nested b to the size cap, element at the end: a page with a number")
        << only(Reply::html(support::deepPage("<b>", element))) << 0 << newer;
    QTest::newRow("nested b to the size cap, no element: no number")
        << only(Reply::html(support::deepPage("<b>", {}))) << 0 << unreadable;
    QTest::newRow("nested div to the size cap, element at the end: a page with a number")
        << only(Reply::html(support::deepPage("<div>", element))) << 0 << newer;
    QTest::newRow("nested div to the size cap, no element: no number")
        << only(Reply::html(support::deepPage("<div>", {}))) << 0 << unreadable;

    Reply utf8 = Reply::html("<p>\xc3\x28 \xed\xa0\x80 \xff</p>" + element +
                             "<p>\xf0\x28\x8c\xbc \x80\xe2\x82</p>");
    utf8.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    QTest::newRow("invalid UTF-8 around the element: bad bytes do not touch it")
        << only(utf8) << 0 << newer;

    QStringEncoder toUtf16(QStringEncoder::Utf16LE);
    const QByteArray utf16 =
        "\xff\xfe" + QByteArray(toUtf16(QString::fromLatin1(support::versionPage("101"))));
    QTest::newRow("UTF-16LE with a byte order mark: the mark decides")
        << only(Reply::html(utf16)) << 0 << newer;

    QTest::newRow("NUL bytes before the element: ignored")
        << only(Reply::html(QByteArray(64, '\0') + QByteArray("<p>\0\0</p>", 9) +
                            QByteArray(8, '\0') + element))
        << 0 << newer;
}

void TestHostile::hostile()
{
    QFETCH(Routes, routes);
    QFETCH(int, deadlineMs);
    QFETCH(QString, message);

    const Outcome outcome =
        // Rows that are not about the bound get room for a slow, busy machine:
        // the deepest pages take seconds to parse.
        lookForUpdates(routes, deadlineMs ? std::chrono::milliseconds(deadlineMs) : 2min);
    qInfo("peak memory growth %lld KiB (baseline %lld KiB); GUI ticks %d of %d",
          outcome.peakGrowth / 1024, m_baselineGrowth / 1024, outcome.guiTicks,
          outcome.referenceTicks);

    // The check ended as the page calls for, so the figures below are of
    // this page's whole load, not of an early failure.
    QCOMPARE(outcome.messages, QStringList{message});

    // The wait never held the GUI thread for long: its timer kept up with a
    // clock nothing could block.
    QVERIFY2(
        outcome.guiTicks * 4 + 5 >= outcome.referenceTicks,
        qPrintable(QString("%1 ticks of %2").arg(outcome.guiTicks).arg(outcome.referenceTicks)));
    // Only what one page may hold, never what the server tried to send.
    const qint64 bound = 4 * m_baselineGrowth + 64 * 1024 * 1024;
    QVERIFY2(outcome.peakGrowth < bound,
             qPrintable(QString("grew by %1 KiB").arg(outcome.peakGrowth / 1024)));
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
