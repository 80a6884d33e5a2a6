// "Look for updates" in a real window against a page of its own: which
// message the page's number or the load's failure leads to, and the window
// while the check waits.

#include <chrono>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"
#include "platform/webbrowser.h"
#include "web/http/pageloader.h"
#include "window.h"

using namespace std::chrono_literals;
using platform::MessageIcon;
using support::HttpServer;
using support::Reply;

// Both types travel through test data columns: Reply in failedLoads_data, MessageIcon in
// pageValues_data.
Q_DECLARE_METATYPE(support::Reply)
Q_DECLARE_METATYPE(platform::MessageIcon)

class TestUpdateCheck final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageValues_data();
    void pageValues();
    void failedLoads_data();
    void failedLoads();
    void everyCheckLoadsAnew();
    void busyPointerOnlyDuringTheWait();
    void windowStaysUsableDuringTheWait();
    void secondCheckDuringTheFirst();
    void closingDuringTheWait();
    void realWarningBox();

private:
    // Tests may call this again for the same path. everyCheckLoadsAnew and
    // secondCheckDuringTheFirst count on the later reply being the one sent from then on.
    void serve(const Reply& reply) { server->serve(support::versionPath(), reply); }

    // Declared before the window, so that even without cleanup() the window would be destroyed
    // first.
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<support::Window> window;
};

void TestUpdateCheck::initTestCase()
{
    // Runs once, before any window exists. A proxy named in the environment could otherwise take
    // requests meant for 127.0.0.1.
    support::clearProxyEnvironment();
}

void TestUpdateCheck::init()
{
    // The server has to exist first, because the window's address contains the port it listens on.
    // QtTest runs init() before each data row too, so request counts and collected messages never
    // carry over.
    server = std::make_unique<HttpServer>();
    window = std::make_unique<support::Window>(server->url(support::versionPath()));
}

void TestUpdateCheck::cleanup()
{
    // The window goes first, while the server its check talks to is still there.
    window.reset();
    server.reset();
}

// What the page's number leads to; what reads as a number is
// tst_versionnumber's.
void TestUpdateCheck::pageValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<MessageIcon>("icon");

    // The rows for 100, 99 and 101 fix the comparison: an equal or lower number gives the "latest"
    // message, and only a higher one gives "newer". Text that is no number is the one case here
    // with a warning icon.
    QTest::newRow("same version") << QByteArray("100") << support::latestVersionMessage()
                                  << MessageIcon::information;
    QTest::newRow("newer version")
        << QByteArray("101") << support::newerVersionMessage() << MessageIcon::information;
    QTest::newRow("older version")
        << QByteArray("99") << support::latestVersionMessage() << MessageIcon::information;
    QTest::newRow("no number") << QByteArray("abc") << support::unreadableMessage()
                               << MessageIcon::warning;
}

void TestUpdateCheck::pageValues()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    QFETCH(MessageIcon, icon);

    serve(Reply::html(support::versionPage(value)));
    window->lookForUpdates();
    // Comparing the whole list also catches a second, unexpected message. It must come before
    // first(), since a failed QCOMPARE returns and so first() is never called on an empty list.
    QCOMPARE(window->texts(), QStringList{message});
    QCOMPARE(window->messages().first().icon, icon);
}

// One row for each way a load fails; why it fails is tst_pageloader's.
void TestUpdateCheck::failedLoads_data()
{
    QTest::addColumn<QString>("address"); // empty: the server's version page
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("deadlineMs");  // 0: the program's own
    QTest::addColumn<QString>("message"); // null: the loader's reason, in Qt's words

    QTest::newRow("address refused before any request")
        << support::nowhere() << Reply() << 0
        << support::notLoadedMessage("the address has no host");
    // Listening without naming a port lets the system pick a free one. The inner scope closes the
    // probe again before the row is built, so the connection should be refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    QTest::newRow("network: nothing listens")
        << QString("http://127.0.0.1:%1").arg(closedPort) + support::versionPath() << Reply() << 0
        << QString();
    // The body carries a readable 101, so a check that ignored the status would announce a newer
    // version instead of this failure.
    QTest::newRow("status: 404 with a valid version element")
        << QString() << Reply::html(support::versionPage("101"), "404 Not Found") << 0
        << support::notLoadedMessage("the server answered 404 Not Found");
    QTest::newRow("redirect to file:") << QString() << Reply::redirect("file:///etc/passwd") << 0
                                       << support::notLoadedMessage("redirect to file: refused");
    // The version element stands before 300 KiB of padding, against a cap of 256 KiB. A loader
    // that cut the page at the cap and parsed the rest would still find 101, so the row shows that
    // the whole page is refused.
    QTest::newRow("too large: a valid page padded past the cap")
        << QString() << Reply::html(support::versionPage("101") + QByteArray(300 * 1024, 'x')) << 0
        << support::notLoadedMessage("the page is larger than 256 KiB");
    // The same bound as in use, only shorter; the message names it.
    QTest::newRow("timeout: no answer at all")
        << QString() << Reply().delivered(Reply::Delivery::silent) << 1500
        << support::tooSlowMessage(std::chrono::milliseconds(1500));
}

void TestUpdateCheck::failedLoads()
{
    QFETCH(QString, address);
    QFETCH(Reply, reply);
    QFETCH(int, deadlineMs);
    QFETCH(QString, message);

    // The new window is built before the assignment destroys the one from init(), and the local
    // server then goes unused for this row.
    if (address.isEmpty())
        serve(reply);
    else
        window = std::make_unique<support::Window>(address);
    // The reason for a refused connection is worded by Qt, so the expected text comes from loading
    // the same address once directly. Only a null message asks for this, and such a row must give
    // an address, because an empty one would be loaded as it stands.
    if (message.isNull()) {
        web::PageLoader loader;
        loader.load(address);
        QVERIFY(support::waitLikeTheUpdateCheck(loader));
        QVERIFY(loader.failed());
        message = support::notLoadedMessage(loader.failureReason());
    }
    // Has to be set before the check starts. Zero leaves the browser's own deadline alone.
    if (deadlineMs)
        window->browser()->setDeadline(std::chrono::milliseconds(deadlineMs));
    window->lookForUpdates();
    QCOMPARE(window->texts(), QStringList{message});
    QCOMPARE(window->messages().first().icon, MessageIcon::warning);
}

void TestUpdateCheck::everyCheckLoadsAnew()
{
    // The page changes from 100 to 101 between two checks in one window. An answer kept from the
    // first check would show up twice: as one request instead of two, and as a repeated "latest"
    // message.
    serve(Reply::html(support::versionPage("100")));
    window->lookForUpdates();
    serve(Reply::html(support::versionPage("101")));
    window->lookForUpdates();
    QCOMPARE(server->requests(support::versionPath()), 2);
    QCOMPARE(window->texts(),
             (QStringList{support::latestVersionMessage(), support::newerVersionMessage()}));
}

void TestUpdateCheck::busyPointerOnlyDuringTheWait()
{
    // The slow delivery stretches the wait so that the 20 ms sampler gets to fire. It can fire at
    // all because lookForUpdates() handles events while it waits.
    serve(Reply::html(support::versionPage("101")).delivered(Reply::Delivery::trickle, 2));

    Form1& form = window->form();
    QList<Qt::CursorShape> duringWait;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { duringWait << form.cursor().shape(); });
    sampler.start(20);
    // Starts as the wrong shape, so the test also fails if the presenter is never called.
    Qt::CursorShape atMessage = Qt::WaitCursor;
    form.setMessagePresenter([&](MessageIcon, const QString&) {
        // Sampling ends before the message is looked at, so the list holds shapes from the wait
        // only.
        sampler.stop();
        atMessage = form.cursor().shape();
    });
    window->lookForUpdates();
    // Without a sample the next comparison would be 0 against 0 and prove nothing.
    QVERIFY(!duringWait.isEmpty());
    QCOMPARE(duringWait.count(Qt::WaitCursor), duringWait.size());
    QCOMPARE(atMessage, Qt::ArrowCursor);
}

void TestUpdateCheck::windowStaysUsableDuringTheWait()
{
    serve(Reply::html(support::versionPage("100")).delivered(Reply::Delivery::trickle, 3));

    QStringList seenDuringWait;
    // Runs inside lookForUpdates(), 50 ms into the wait. It works the form as a user would, then
    // copies the messages so far, so a check result that came too early would show up in the copy.
    QTimer::singleShot(50, this, [&] {
        support::pick(window->box("firstq"), "Q2");
        support::pick(window->box("firsttype"), "Lucky charm");
        support::pick(window->box("secondtype"), "Lucky charm");
        support::pick(window->box("thirdtype"), "Lucky charm");
        support::pick(window->box("wantedeq"), "Lucky charm");
        support::click(window->form().findChild<QPushButton*>("calc"));
        window->announce();
        seenDuringWait = window->texts();
    });
    window->lookForUpdates();
    QCOMPARE(seenDuringWait,
             (QStringList{support::chanceMessage(0), support::announcementMessage()}));
    // The check's own message comes last, after the two from the wait, and nothing else is added.
    QCOMPARE(window->texts(), seenDuringWait + QStringList{support::latestVersionMessage()});
}

void TestUpdateCheck::secondCheckDuringTheFirst()
{
    serve(Reply::html(support::versionPage("101")).delivered(Reply::Delivery::trickle, 5));

    // A value no message count can have, so a timer that never fired fails the test.
    int messagesWhenSecondEnded = -1;
    // The second check runs nested inside the first one's wait, so its call has to return before
    // the first can go on. The page is switched from 101 to 100 beforehand, which tells the two
    // loads apart.
    QTimer::singleShot(100, this, [&] {
        serve(Reply::html(support::versionPage("100")));
        window->lookForUpdates();
        messagesWhenSecondEnded = int(window->messages().size());
    });
    window->lookForUpdates();
    // The second check told its result first; the first then read the same page.
    QCOMPARE(messagesWhenSecondEnded, 1);
    QCOMPARE(window->texts(),
             (QStringList{support::latestVersionMessage(), support::latestVersionMessage()}));
    QCOMPARE(server->requests(support::versionPath()), 2);
}

void TestUpdateCheck::closingDuringTheWait()
{
    serve(Reply().delivered(Reply::Delivery::silent));

    // The form is the timer's context, so the call is dropped if the form is destroyed first. The
    // silent reply makes sure the check is still waiting after 200 ms.
    QTimer::singleShot(200, &window->form(), [this] { window->form().close(); });
    window->lookForUpdates(); // returns once the window is closed, long before the 15 s bound
    // Giving up because the window closed must not be reported as a failed load.
    QVERIFY(window->messages().isEmpty());
    QVERIFY(!window->form().isVisible());
}

void TestUpdateCheck::realWarningBox()
{
    // A second window with real message boxes, beside the one init() made.
    support::Window real(server->url(support::versionPath()), support::Window::Boxes::real);
    serve(Reply::html(support::versionPage("abc")));
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer poll;
    // The box blocks lookForUpdates() until it is answered, so a timer has to do it from inside
    // the box's event loop. Ticks before the box is up find no active QMessageBox and simply wait
    // for the next one.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        QCOMPARE(box->standardButton(box->buttons().value(0)), QMessageBox::Ok);
        // Closes the box and lets lookForUpdates() return. What was read is compared afterwards,
        // and the starting values of text, icon and buttons would fail there if no box had
        // appeared.
        box->accept();
    });
    poll.start(10);
    real.lookForUpdates();
    QCOMPARE(text, support::unreadableMessage());
    QCOMPARE(title, QString());
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, 1);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
