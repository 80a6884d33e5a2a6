// The real program loads its network module on the first "Look for updates",
// from beside itself (the build tree) or from its library folder (the install
// layout), and maps none of the network code before; without a module that
// works, the check fails with a message that says so. The program runs as its
// own process, driven by vantorel_clickupdates; its page comes through a proxy
// on 127.0.0.1, the test's server.

#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "drivenprogram.h"
#include "help/updatecheck.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"

namespace {

const QString moduleName = QFileInfo(MODULE).fileName();

} // namespace

class TestNetworkModule final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateCheck_data();
    void updateCheck();

private:
    QString m_path; // of the version page, as the program has it
};

void TestNetworkModule::initTestCase()
{
    const QUrl page(help::publishedPages().versionPage);
    if (page.scheme() != "http")
        QSKIP("the program's version page is not http; the test's proxy speaks only http");
    m_path = page.path();
}

void TestNetworkModule::updateCheck_data()
{
    QTest::addColumn<QString>("moduleAt");  // relative to the program's folder; empty: none
    QTest::addColumn<QByteArray>("module"); // what is there; empty: the built module
    QTest::addColumn<QString>("message");   // %1: the path of the module as the program has it

    const QString loaded = support::newerVersionMessage(help::publishedPages().downloadPage);
    QTest::newRow("beside the program, as built") << moduleName << QByteArray() << loaded;
    QTest::newRow("in the library folder, as installed")
        << QString(MODULE_DIR "/") + moduleName << QByteArray() << loaded;
    QTest::newRow("missing") << QString() << QByteArray()
                             << support::failedCheckMessage(
                                    "The check could not start: the program's network module " +
                                    moduleName + " is missing.");
    const QString broken = support::failedCheckMessage(
        "The check could not start: the program's network module %1 could not be loaded.");
    QTest::newRow("not a library") << moduleName << QByteArray("not a library") << broken;
    // The driver is a library, but no module of the program's.
    QFile other(OTHER_LIBRARY);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QTest::newRow("a library that is not the module") << moduleName << other.readAll() << broken;
}

void TestNetworkModule::updateCheck()
{
    QFETCH(QString, moduleAt);
    QFETCH(QByteArray, module);
    QFETCH(QString, message);

    // A program of its own in a folder of its own, so that nothing else is
    // beside it or in its library folder.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("bin"));
    const QString program = root.filePath("bin/vantorel");
    QVERIFY(QFile::copy(PROGRAM, program));
    QString modulePath;
    if (!moduleAt.isEmpty()) {
        modulePath = QDir::cleanPath(root.filePath("bin/" + moduleAt));
        QVERIFY(QDir().mkpath(QFileInfo(modulePath).path()));
        if (module.isEmpty()) {
            QVERIFY(QFile::copy(MODULE, modulePath));
        } else {
            QFile file(modulePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(module), module.size());
        }
    }

    support::HttpServer proxy;
    proxy.serve(m_path, support::Reply::html(support::versionPage("101")));
    const std::optional<support::DrivenRun> outcome = support::runDriven(program, proxy.port());
    QVERIFY2(outcome, "the program did not end well");
    QVERIFY2(outcome->mappedBeforeClick.isEmpty(),
             qPrintable("mapped before the first check: " + outcome->mappedBeforeClick.join(", ")));
    QCOMPARE(outcome->messages,
             QStringList{message.contains("%1") ? message.arg(modulePath) : message});
    const bool loads = message.startsWith("Good news");
    QCOMPARE(proxy.requests(m_path), loads ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestNetworkModule)
#include "tst_networkmodule.moc"
