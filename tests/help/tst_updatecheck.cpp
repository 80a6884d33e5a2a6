// "Look for updates" in a real window over a scripted engine: the message
// each outcome of a load leads to, once for every kind of failure; the
// check's own bound, never before its time, also when a second check starts
// inside the first one's wait; and the window while the check waits. Why a
// real load fails is the loader's tests' (tests/web/http).

#include <chrono>
#include <memory>
#include <set>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "messages.h"
#include "platform/webbrowser.h"
#include "scriptedengine.h"
#include "window.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using platform::MessageIcon;
using support::ScriptedLoad;
using web::LoadFailure;

Q_DECLARE_METATYPE(support::ScriptedLoad)
Q_DECLARE_METATYPE(platform::MessageIcon)

namespace {

const QString versionPage = u"http://vantorel.test/page/vantorel"_s;

// The time of each message, from the first click.
struct Timed
{
    qint64 atMs;
    QString text;
};

} // namespace

class TestUpdateCheck final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void ownBoundNeverEarly_data();
    void ownBoundNeverEarly();
    void nestedChecksKeepTheirBounds();
    void everyCheckLoadsAnew();
    void busyPointerOnlyDuringTheWait();
    void windowStaysUsableDuringTheWait();
    void secondCheckDuringTheFirst();
    void closingDuringTheWait();
    void realWarningBox();

private:
    // Records each message with its time; the first click starts the clock.
    void recordTimes();
    void click();

    std::unique_ptr<support::Window> window;
    QElapsedTimer clock;
    QList<Timed> timed;
};

void TestUpdateCheck::initTestCase()
{
    support::installScriptedEngine();
}

void TestUpdateCheck::init()
{
    window = std::make_unique<support::Window>(versionPage);
    clock.invalidate();
    timed.clear();
}

void TestUpdateCheck::cleanup()
{
    window.reset();
}

void TestUpdateCheck::click()
{
    if (!clock.isValid())
        clock.start();
    window->lookForUpdates();
}

void TestUpdateCheck::recordTimes()
{
    const auto record = [this](MessageIcon, const QString& text) {
        timed.append({clock.elapsed(), text});
    };
    window->form().setMessagePresenter(record);
}

// One row for each way a load ends; each kind of failure at least once.
void TestUpdateCheck::outcomes_data()
{
    QTest::addColumn<ScriptedLoad>("load");
    QTest::addColumn<int>("deadlineMs"); // the browser's; 0: the program's own
    QTest::addColumn<int>("boundMs");    // the check's; 0: the program's own
    QTest::addColumn<int>("stopAtMs");   // the browser is stopped then; 0: never
    QTest::addColumn<QString>("message");
    QTest::addColumn<MessageIcon>("icon");

    std::set<LoadFailure> covered;
    const auto row = [&](const char* name, const ScriptedLoad& load, int deadlineMs, int boundMs,
                         int stopAtMs, const QString& message, MessageIcon icon) {
        covered.insert(load.failure);
        QTest::newRow(name) << load << deadlineMs << boundMs << stopAtMs << message << icon;
    };
    const auto failed = [&](const char* name, LoadFailure failure, const QString& reason) {
        row(name, ScriptedLoad::failed(failure, reason), 0, 0, 0, support::notLoadedMessage(reason),
            MessageIcon::warning);
    };
    constexpr MessageIcon information = MessageIcon::information;
    constexpr MessageIcon warning = MessageIcon::warning;

    // What the page's number leads to; what reads as a number is tst_versionnumber's.
    row("none: the same version", ScriptedLoad::page(u"100"_s), 0, 0, 0,
        support::latestVersionMessage(), information);
    row("none: a newer version", ScriptedLoad::page(u"101"_s), 0, 0, 0,
        support::newerVersionMessage(), information);
    row("none: an older version", ScriptedLoad::page(u"99"_s), 0, 0, 0,
        support::latestVersionMessage(), information);
    row("none: no number", ScriptedLoad::page(u"abc"_s), 0, 0, 0, support::unreadableMessage(),
        warning);
    ScriptedLoad noElement = ScriptedLoad::page(QString());
    noElement.version.reset();
    row("none: no element \"version\"", noElement, 0, 0, 0, support::unreadableMessage(), warning);
    ScriptedLoad atOnce = ScriptedLoad::page(u"101"_s);
    atOnce.ends = ScriptedLoad::Ends::atOnce;
    row("none: complete within Navigate", atOnce, 0, 0, 0, support::newerVersionMessage(),
        information);

    ScriptedLoad refused = ScriptedLoad::failed(
        LoadFailure::address, u"ftp: addresses are refused"_s, ScriptedLoad::Ends::atOnce);
    row("address: refused within Navigate", refused, 0, 0, 0,
        support::notLoadedMessage(u"ftp: addresses are refused"_s), warning);
    failed("network", LoadFailure::network, u"the connection was refused"_s);
    failed("status", LoadFailure::status, u"the server answered 404 Not Found"_s);
    failed("redirect", LoadFailure::redirect, u"redirect to file: refused"_s);
    failed("too large", LoadFailure::tooLarge, u"the page is larger than 256 KiB"_s);
    failed("aborted, by the engine", LoadFailure::aborted, u"the load was stopped"_s);
    row("aborted: the browser was stopped", ScriptedLoad::endless(), 0, 0, 100,
        support::notLoadedMessage(support::stoppedReason()), warning);

    // The message names the browser's deadline, whatever the engine says.
    row("timeout: the program's deadline", ScriptedLoad::failed(LoadFailure::timeout, u"ignored"_s),
        0, 0, 0, support::tooSlowMessage(15s), warning);
    row("timeout: at the browser's deadline",
        ScriptedLoad::failed(LoadFailure::timeout, u"ignored"_s, ScriptedLoad::Ends::atDeadline),
        300, 0, 0, support::tooSlowMessage(300ms), warning);
    // As in use, the check's bound is the browser's deadline: the browser,
    // which knows that the page had come, still speaks first.
    row("parse timeout: at the deadline, which is also the check's bound",
        ScriptedLoad::failed(LoadFailure::parseTimeout, u"ignored"_s,
                             ScriptedLoad::Ends::atDeadline),
        300, 300, 0,
        support::failedCheckMessage(
            u"The update page arrived but could not be read within 0.3 seconds."_s),
        warning);
    row("no engine: the network module is missing",
        ScriptedLoad::failed(LoadFailure::noEngine,
                             u"the program's network module libvantorel-web.so is missing"_s,
                             ScriptedLoad::Ends::atOnce),
        0, 0, 0,
        support::failedCheckMessage(u"The check could not start: the program's network module "
                                    "libvantorel-web.so is missing."_s),
        warning);

    // A kind of failure added to the engine gets its row here.
    const QMetaEnum kinds = QMetaEnum::fromType<LoadFailure>();
    for (int i = 0; i < kinds.keyCount(); ++i)
        if (!covered.count(LoadFailure(kinds.value(i))))
            qFatal("no row for LoadFailure::%s", kinds.key(i));
}

void TestUpdateCheck::outcomes()
{
    QFETCH(ScriptedLoad, load);
    QFETCH(int, deadlineMs);
    QFETCH(int, boundMs);
    QFETCH(int, stopAtMs);
    QFETCH(QString, message);
    QFETCH(MessageIcon, icon);

    support::scriptLoads(load);
    if (deadlineMs)
        window->browser()->setDeadline(std::chrono::milliseconds(deadlineMs));
    if (boundMs)
        window->form().setUpdateBound(std::chrono::milliseconds(boundMs));
    if (stopAtMs)
        QTimer::singleShot(stopAtMs, window->browser(), [this] { window->browser()->Stop(); });
    window->lookForUpdates();
    QCOMPARE(window->texts(), QStringList{message});
    QCOMPARE(window->messages().first().icon, icon);
    QCOMPARE(support::scriptedAddresses().constLast(), versionPage);
}

void TestUpdateCheck::ownBoundNeverEarly_data()
{
    QTest::addColumn<int>("boundMs");

    QTest::newRow("half a second") << 500;
    QTest::newRow("1.2 s") << 1200;
}

// A load that never ends: the check's own bound ends the wait, not before it.
void TestUpdateCheck::ownBoundNeverEarly()
{
    QFETCH(int, boundMs);

    support::scriptLoads(ScriptedLoad::endless());
    window->form().setUpdateBound(std::chrono::milliseconds(boundMs));
    recordTimes();
    click();
    QCOMPARE(timed.size(), 1);
    QCOMPARE(timed.first().text, support::tooSlowMessage(std::chrono::milliseconds(boundMs)));
    QVERIFY2(timed.first().atMs >= boundMs, qPrintable(u"after %1 ms"_s.arg(timed.first().atMs)));
    // Nobody waits for that load any more.
    QCOMPARE(window->browser()->ReadyState(), web::ReadyState::complete);
}

void TestUpdateCheck::nestedChecksKeepTheirBounds()
{
    constexpr int boundMs = 1500;
    constexpr int secondClickMs = 1000;
    support::scriptLoads(ScriptedLoad::endless());
    window->form().setUpdateBound(std::chrono::milliseconds(boundMs));
    recordTimes();

    qint64 secondClickAt = -1;
    qsizetype shownWhenSecondEnded = -1;
    QTimer::singleShot(secondClickMs, window->browser(), [&] {
        secondClickAt = clock.elapsed();
        click();
        shownWhenSecondEnded = timed.size();
    });
    click();

    const QString tooSlow = support::tooSlowMessage(std::chrono::milliseconds(boundMs));
    QCOMPARE(timed.size(), 2);
    QCOMPARE(timed[0].text, tooSlow);
    QCOMPARE(timed[1].text, tooSlow);
    // The second answered first, inside the first one's wait.
    QCOMPARE(shownWhenSecondEnded, 1);
    const qint64 second = timed[0].atMs;
    const qint64 first = timed[1].atMs;
    qInfo("second click at %lld ms; answers at %lld ms (second) and %lld ms (first)", secondClickAt,
          second, first);
    // Neither before the bound of the page's first request...
    QVERIFY(second >= boundMs);
    QVERIFY(first >= boundMs);
    // ...and the first click is answered before the second's bound would end.
    QVERIFY2(first < secondClickAt + boundMs, qPrintable(QString::number(first)));
}

void TestUpdateCheck::everyCheckLoadsAnew()
{
    support::scriptLoads(ScriptedLoad::page(u"100"_s));
    window->lookForUpdates();
    support::scriptLoads(ScriptedLoad::page(u"101"_s));
    window->lookForUpdates();
    QCOMPARE(support::scriptedAddresses().mid(support::scriptedAddresses().size() - 2),
             (QStringList{versionPage, versionPage}));
    QCOMPARE(window->texts(),
             (QStringList{support::latestVersionMessage(), support::newerVersionMessage()}));
}

void TestUpdateCheck::busyPointerOnlyDuringTheWait()
{
    support::scriptLoads(ScriptedLoad::page(u"101"_s, 300ms));

    Form1& form = window->form();
    QList<Qt::CursorShape> duringWait;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { duringWait << form.cursor().shape(); });
    sampler.start(20);
    Qt::CursorShape atMessage = Qt::WaitCursor;
    form.setMessagePresenter([&](MessageIcon, const QString&) {
        sampler.stop();
        atMessage = form.cursor().shape();
    });
    window->lookForUpdates();
    QVERIFY(!duringWait.isEmpty());
    QCOMPARE(duringWait.count(Qt::WaitCursor), duringWait.size());
    QCOMPARE(atMessage, Qt::ArrowCursor);
}

void TestUpdateCheck::windowStaysUsableDuringTheWait()
{
    support::scriptLoads(ScriptedLoad::page(u"100"_s, 500ms));

    QStringList seenDuringWait;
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
    QCOMPARE(window->texts(), seenDuringWait + QStringList{support::latestVersionMessage()});
}

void TestUpdateCheck::secondCheckDuringTheFirst()
{
    support::scriptLoads(ScriptedLoad::page(u"101"_s, 2s));

    int messagesWhenSecondEnded = -1;
    QTimer::singleShot(100, this, [&] {
        support::scriptLoads(ScriptedLoad::page(u"100"_s));
        window->lookForUpdates();
        messagesWhenSecondEnded = int(window->messages().size());
    });
    const qsizetype loadsBefore = support::scriptedAddresses().size();
    window->lookForUpdates();
    // The second check told its result first; the first then read the same page.
    QCOMPARE(messagesWhenSecondEnded, 1);
    QCOMPARE(window->texts(),
             (QStringList{support::latestVersionMessage(), support::latestVersionMessage()}));
    QCOMPARE(support::scriptedAddresses().size() - loadsBefore, 2);
}

void TestUpdateCheck::closingDuringTheWait()
{
    support::scriptLoads(ScriptedLoad::endless());

    QTimer::singleShot(200, &window->form(), [this] { window->form().close(); });
    window->lookForUpdates(); // returns once the window is closed, long before the 15 s bound
    QVERIFY(window->messages().isEmpty());
    QVERIFY(!window->form().isVisible());
}

void TestUpdateCheck::realWarningBox()
{
    support::Window real(versionPage, support::Window::Boxes::real);
    support::scriptLoads(ScriptedLoad::page(u"abc"_s));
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
    real.lookForUpdates();
    QCOMPARE(text, support::unreadableMessage());
    QCOMPARE(title, QString());
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, 1);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
