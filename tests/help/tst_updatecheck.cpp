#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "driver.h"
#include "help/updatecheck.h"
#include "help/versionnumber.h"
#include "httpserver.h"
#include "platform/webbrowser.h"
#include "window/form1.h"

using namespace std::chrono_literals;
using platform::MessageIcon;
using support::HttpServer;
using support::Reply;

namespace {

const QString latest = "You have the latest version of this application ! ";
const QString newer = "Good news ! a new version of this application is available ! \r\n\r\n"
                      "Visit  http://downloads.test/vantorel  for the new version !";

QString failed(const QString& why)
{
    return "Sorry ! the check for updates failed. \r\n\r\n" + why + "\r\nPlease try again later.";
}

const QString unreadable = failed("The update page holds no readable version number.");
const QString tooSlow = failed("The update page did not answer within 15 seconds.");

QByteArray page(const QByteArray& version)
{
    return "<!DOCTYPE html><html><body><p>Vantorel</p>"
           "<input type=hidden id=version value=\"" +
           version + "\"></body></html>";
}

} // namespace

Q_DECLARE_METATYPE(support::Reply)

class TestUpdateCheck final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void versionNumbers_data();
    void versionNumbers();
    void pageValues_data();
    void pageValues();
    void failedLoads_data();
    void failedLoads();
    void closedPort();
    void pageThatNeverCompletes_data();
    void pageThatNeverCompletes();
    void everyCheckLoadsAnew();
    void busyPointerOnlyDuringTheWait();
    void windowStaysUsableDuringTheWait();
    void secondCheckDuringTheFirst();
    void closingDuringTheWait();
    void realWarningBox();
    void announcement();

private:
    void check(); // chooses "Look for updates" and returns when it has ended
    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    platform::WebBrowser* browser() const
    {
        return form->findChild<platform::WebBrowser*>("WebBrowser1");
    }
    QStringList texts() const;

    std::unique_ptr<HttpServer> server;
    std::unique_ptr<Form1> form;
    std::unique_ptr<support::MessageLog> log;
};

void TestUpdateCheck::initTestCase()
{
    // A proxy of the machine's must not stand between the test and its server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestUpdateCheck::init()
{
    server = std::make_unique<HttpServer>();
    form = std::make_unique<Form1>(
        help::UpdatePages{server->url("/page/vantorel"), "http://downloads.test/vantorel"});
    log = std::make_unique<support::MessageLog>(*form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestUpdateCheck::cleanup()
{
    log.reset();
    form.reset();
    server.reset();
}

void TestUpdateCheck::check()
{
    action("lookforupdates")->trigger();
}

QStringList TestUpdateCheck::texts() const
{
    QStringList out;
    for (const auto& m : log->messages)
        out << m.text;
    return out;
}

void TestUpdateCheck::versionNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");

    QTest::newRow("digits") << "101" << true << 101.0;
    QTest::newRow("fraction") << "1.00" << true << 1.0;
    QTest::newRow("blanks around") << "  100 \t" << true << 100.0;
    QTest::newRow("sign") << "+101" << true << 101.0;
    QTest::newRow("negative") << "-5" << true << -5.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("comma decimal") << "1,01" << false << 0.0;
    QTest::newRow("exponent") << "1e3" << false << 0.0;
    QTest::newRow("inner blank") << "10 1" << false << 0.0;
    QTest::newRow("hex") << "0x65" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("only a sign") << "-" << false << 0.0;
}

void TestUpdateCheck::versionNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);

    // A locale with a decimal comma must not change what reads as a number.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::optional<double> read = help::readVersionNumber(text);
    QLocale::setDefault(before);
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*read, value);
}

void TestUpdateCheck::pageValues_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    QTest::newRow("same version") << page("100") << latest;
    QTest::newRow("newer version") << page("101") << newer;
    QTest::newRow("older version") << page("99") << latest;
    QTest::newRow("the number one") << page("1.00") << latest;
    QTest::newRow("no number") << page("abc") << unreadable;
    QTest::newRow("empty value") << page("") << unreadable;
    QTest::newRow("no element") << QByteArray("<html><body><p>moved</p></body></html>")
                                << unreadable;
    QTest::newRow("two elements") << QByteArray("<input id=version value=101>"
                                                "<input name=version value=101>")
                                  << unreadable;
    QTest::newRow("element without a value")
        << QByteArray("<div id=version>101</div>") << unreadable;
    QTest::newRow("after malformed markup")
        << QByteArray("<html><body><table><tr><td><b><i>oops</b></i><p <<>>< "
                      "<select><option>x</select><input name=version value=' 200 '>")
        << newer;
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    deep += "<input id=version value=101>";
    QTest::newRow("deep in the page") << deep << newer;
}

void TestUpdateCheck::pageValues()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    server->serve("/page/vantorel", Reply::html(body));
    check();
    QCOMPARE(texts(), QStringList{message});
    const MessageIcon icon =
        message.startsWith("Sorry") ? MessageIcon::warning : MessageIcon::information;
    QCOMPARE(log->messages.first().icon, icon);
}

void TestUpdateCheck::failedLoads_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("reasonStart"); // the line after "could not be loaded ("

    QTest::newRow("404 with a valid version element")
        << Reply::html(page("101"), "404 Not Found") << "";
    QTest::newRow("500") << Reply::html(page("100"), "500 Internal Server Error") << "";
    Reply reset = Reply::html(page("101") + QByteArray(4000, ' '));
    reset.delivery = Reply::Delivery::reset;
    QTest::newRow("reset in mid-body") << reset << "";
    Reply early;
    early.delivery = Reply::Delivery::closeEarly;
    QTest::newRow("closed before any byte") << early << "";
    QTest::newRow("over-size page") << Reply::html(page("101") + QByteArray(300 * 1024, 'x')) << "";
    QTest::newRow("redirect to file:") << Reply::redirect("file:///etc/passwd") << "";
    QByteArray nested;
    for (int i = 0; i < 256 * 1024 / 3; ++i)
        nested += "<b>";
    QTest::newRow("256 KiB of nested b, no element") << Reply::html(nested) << "no number";
}

void TestUpdateCheck::failedLoads()
{
    QFETCH(Reply, reply);
    QFETCH(QString, reasonStart);

    server->serve("/page/vantorel", reply);
    browser()->setDeadline(2min); // the deep page takes seconds to parse on a busy machine
    check();
    QCOMPARE(log->messages.size(), 1);
    QCOMPARE(log->messages.first().icon, MessageIcon::warning);
    const QString text = log->messages.first().text;
    if (reasonStart == "no number") {
        QCOMPARE(text, unreadable);
        return;
    }
    const QString head = "Sorry ! the check for updates failed. \r\n\r\n"
                         "The update page could not be loaded (";
    QVERIFY2(text.startsWith(head), qPrintable(text));
    QVERIFY2(text.endsWith(").\r\nPlease try again later."), qPrintable(text));
}

void TestUpdateCheck::closedPort()
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Form1 lonely(help::UpdatePages{QString("http://127.0.0.1:%1/page/vantorel").arg(port),
                                   "http://downloads.test/vantorel"});
    support::MessageLog lonelyLog(lonely);
    lonely.findChild<QAction*>("lookforupdates")->trigger();
    QCOMPARE(lonelyLog.messages.size(), 1);
    QVERIFY2(lonelyLog.messages.first().text.startsWith(
                 "Sorry ! the check for updates failed. \r\n\r\nThe update page could not be "
                 "loaded ("),
             qPrintable(lonelyLog.messages.first().text));
}

void TestUpdateCheck::pageThatNeverCompletes_data()
{
    QTest::addColumn<Reply>("reply");

    Reply silent;
    silent.delivery = Reply::Delivery::silent;
    QTest::newRow("no answer at all") << silent;
    Reply stall = Reply::html(page("101"));
    stall.delivery = Reply::Delivery::stall;
    QTest::newRow("head, then nothing") << stall;
    Reply trickle = Reply::html(page("101"));
    trickle.delivery = Reply::Delivery::trickle;
    trickle.intervalMs = 100; // steady progress never lets an inactivity timeout fire
    QTest::newRow("one byte at a time") << trickle;
}

void TestUpdateCheck::pageThatNeverCompletes()
{
    QFETCH(Reply, reply);

    server->serve("/page/vantorel", reply);
    browser()->setDeadline(1500ms); // the same bound as in use, only shorter
    check();
    QCOMPARE(texts(), QStringList{tooSlow});
}

void TestUpdateCheck::everyCheckLoadsAnew()
{
    server->serve("/page/vantorel", Reply::html(page("100")));
    check();
    server->serve("/page/vantorel", Reply::html(page("101")));
    check();
    QCOMPARE(server->requests("/page/vantorel"), 2);
    QCOMPARE(texts(), (QStringList{latest, newer}));
}

void TestUpdateCheck::busyPointerOnlyDuringTheWait()
{
    Reply slow = Reply::html(page("101"));
    slow.delivery = Reply::Delivery::trickle;
    slow.intervalMs = 2;
    server->serve("/page/vantorel", slow);

    QList<Qt::CursorShape> duringWait;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { duringWait << form->cursor().shape(); });
    sampler.start(20);
    Qt::CursorShape atMessage = Qt::WaitCursor;
    form->setMessagePresenter([&](MessageIcon, const QString&) {
        sampler.stop();
        atMessage = form->cursor().shape();
    });
    check();
    QVERIFY(!duringWait.isEmpty());
    QCOMPARE(duringWait.count(Qt::WaitCursor), duringWait.size());
    QCOMPARE(atMessage, Qt::ArrowCursor);
}

void TestUpdateCheck::windowStaysUsableDuringTheWait()
{
    Reply slow = Reply::html(page("100"));
    slow.delivery = Reply::Delivery::trickle;
    slow.intervalMs = 3;
    server->serve("/page/vantorel", slow);

    QStringList seenDuringWait;
    QTimer::singleShot(50, this, [&] {
        support::pick(form->findChild<QComboBox*>("firstq"), "Q2");
        support::pick(form->findChild<QComboBox*>("firsttype"), "Lucky charm");
        support::pick(form->findChild<QComboBox*>("secondtype"), "Lucky charm");
        support::pick(form->findChild<QComboBox*>("thirdtype"), "Lucky charm");
        support::pick(form->findChild<QComboBox*>("wantedeq"), "Lucky charm");
        support::click(form->findChild<QPushButton*>("calc"));
        action("developersnextapp")->trigger();
        seenDuringWait = texts();
    });
    check();
    QCOMPARE(seenDuringWait.size(), 2);
    QCOMPARE(seenDuringWait[0], QString("You have 0% chance to get your wanted equipment  :)   "));
    QVERIFY(seenDuringWait[1].startsWith("Hello ! "));
    QCOMPARE(texts().size(), 3);
    QCOMPARE(texts().last(), latest);
}

void TestUpdateCheck::secondCheckDuringTheFirst()
{
    Reply slow = Reply::html(page("101"));
    slow.delivery = Reply::Delivery::trickle;
    slow.intervalMs = 5;
    server->serve("/page/vantorel", slow);

    int messagesWhenSecondEnded = -1;
    QTimer::singleShot(100, this, [&] {
        server->serve("/page/vantorel", Reply::html(page("100")));
        check();
        messagesWhenSecondEnded = int(log->messages.size());
    });
    check();
    // The second check told its result first; the first then read the same page.
    QCOMPARE(messagesWhenSecondEnded, 1);
    QCOMPARE(texts(), (QStringList{latest, latest}));
    QCOMPARE(server->requests("/page/vantorel"), 2);
}

void TestUpdateCheck::closingDuringTheWait()
{
    Reply silent;
    silent.delivery = Reply::Delivery::silent;
    server->serve("/page/vantorel", silent);

    QTimer::singleShot(200, form.get(), [this] { form->close(); });
    check(); // returns once the window is closed, long before the 15 s bound
    QVERIFY(log->messages.isEmpty());
    QVERIFY(!form->isVisible());
}

void TestUpdateCheck::realWarningBox()
{
    Form1 real(help::UpdatePages{server->url("/page/vantorel"), "http://downloads.test/x"});
    server->serve("/page/vantorel", Reply::html(page("abc")));
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer poll;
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
        box->accept();
    });
    poll.start(10);
    real.findChild<QAction*>("lookforupdates")->trigger();
    QCOMPARE(text, unreadable);
    QCOMPARE(title, QString());
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, 1);
}

void TestUpdateCheck::announcement()
{
    const QString expected = "Hello ! \r\nI'm Tavro ! \r\n"
                             "I'll publish these applications as soon as possible : \r\n\r\n"
                             "1. Quellmark\r\n2. Dovrand\r\n3. Pellister\r\n4. Tornwick\r\n"
                             "5. Solvetta\r\n6.  ...  ( You suggest ! )";
    support::pick(form->findChild<QComboBox*>("firstq"), "Q3");
    const QStringList shownBefore = support::visibleControls(*form);
    action("developersnextapp")->trigger();
    action("developersnextapp")->trigger();
    QCOMPARE(texts(), (QStringList{expected, expected}));
    QCOMPARE(log->messages.first().icon, MessageIcon::information);
    QCOMPARE(expected.count("\r\n"), 9);
    QCOMPARE(support::visibleControls(*form), shownBefore);
    QCOMPARE(form->findChild<QComboBox*>("secondq")->currentText(), QString("Q3"));
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
