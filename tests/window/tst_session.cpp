// One whole session of a user, with the real message boxes, from the window's
// creation to its closing. The sanitizer build checks for leaks at exit;
// session_valgrind runs the same under memcheck.

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"
#include "window.h"

class TestSession final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeSession();
};

void TestSession::initTestCase()
{
    support::clearProxyEnvironment();
}

void TestSession::wholeSession()
{
    support::HttpServer server;
    server.serve(support::versionPath(), support::Reply::html(support::versionPage("101")));

    auto window = std::make_unique<support::Window>(server.url(support::versionPath()),
                                                    support::Window::Boxes::real);

    // Every box the session opens is read and closed as a user would.
    QStringList shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->accept();
        }
    });
    closer.start(10);

    support::pick(window->box("firstq"), "Q2");
    support::pick(window->box("firsttype"), "Lucky charm");
    support::pick(window->box("secondtype"), "Lucky charm");
    support::pick(window->box("thirdtype"), "Lucky charm");
    for (const char* name : {"avoid", "eco", "flight"})
        support::click(window->stat(name));
    support::pick(window->box("wantedeq"), "Lucky charm");
    support::click(window->form().findChild<QPushButton*>("calc"));
    window->lookForUpdates();
    window->announce();

    QCOMPARE(shown, (QStringList{support::chanceMessage(60), support::newerVersionMessage(),
                                 support::announcementMessage()}));

    // The window closes while a check still waits on a page that never comes.
    server.serve(support::versionPath(),
                 support::Reply().delivered(support::Reply::Delivery::silent));
    QTimer::singleShot(100, &window->form(), [&window] { window->form().close(); });
    window->lookForUpdates();
    QVERIFY(!window->form().isVisible());
    QCOMPARE(shown.size(), 3);
    window.reset();
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
