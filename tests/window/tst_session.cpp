#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "driver.h"
#include "help/updatecheck.h"
#include "httpserver.h"
#include "window/form1.h"

// One whole session of a user, with the real message boxes, from the window's
// creation to its closing. The sanitizer build checks for leaks at exit;
// session_valgrind runs the same under memcheck.
class TestSession final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeSession();
};

void TestSession::initTestCase()
{
    // A proxy of the machine's must not stand between the test and its server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestSession::wholeSession()
{
    support::HttpServer server;
    server.serve("/page/vantorel",
                 support::Reply::html("<html><body><input type=hidden id=version value=101>"));

    auto form = std::make_unique<Form1>(
        help::UpdatePages{server.url("/page/vantorel"), "http://downloads.test/vantorel"});
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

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

    const auto box = [&](const char* name) { return form->findChild<QComboBox*>(name); };
    support::pick(box("firstq"), "Q2");
    support::pick(box("firsttype"), "Lucky charm");
    support::pick(box("secondtype"), "Lucky charm");
    support::pick(box("thirdtype"), "Lucky charm");
    for (const char* name : {"avoid", "eco", "flight"})
        support::click(form->findChild<QCheckBox*>(name));
    support::pick(box("wantedeq"), "Lucky charm");
    support::click(form->findChild<QPushButton*>("calc"));
    form->findChild<QAction*>("lookforupdates")->trigger();
    form->findChild<QAction*>("developersnextapp")->trigger();

    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], QString("You have 60% chance to get your wanted equipment  :)   "));
    QCOMPARE(shown[1], QString("Good news ! a new version of this application is available ! "
                               "\r\n\r\nVisit  http://downloads.test/vantorel  for the new "
                               "version !"));
    QVERIFY(shown[2].startsWith("Hello ! "));

    // The window closes while a check still waits on a page that never comes.
    support::Reply silent;
    silent.delivery = support::Reply::Delivery::silent;
    server.serve("/page/vantorel", silent);
    QTimer::singleShot(100, form.get(), [&form] { form->close(); });
    form->findChild<QAction*>("lookforupdates")->trigger();
    QVERIFY(!form->isVisible());
    QCOMPARE(shown.size(), 3);
    form.reset();
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
