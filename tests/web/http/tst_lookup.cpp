// Names are looked up by libcurl on a thread of its own, which quitting
// leaves behind: a name server that never answers neither keeps a closed
// program alive nor holds up anything else. Every address of a name is
// tried, IPv6 and IPv4 racing, so that a dead one costs only its share of
// the time. The machine's resolver is never asked; each test answers the
// names itself (resolver.h).
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "httpserver.h"
#include "pages.h"
#include "resolver.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;
using Failure = PageLoader::Failure;
using Addresses = QList<QHostAddress>;

namespace {

const char* const quitDuringLookupArgument = "--quit-during-lookup";

std::optional<Addresses> neverAnswers(const QString&)
{
    support::neverAnswer();
}

std::optional<Addresses> loopback(const QString&)
{
    return Addresses{QHostAddress(QHostAddress::LocalHost)};
}

QString nameOf(Failure failure)
{
    return QString::fromLatin1(QMetaEnum::fromType<Failure>().valueToKey(int(failure)));
}

// Starts a load of argv[2], quits the event loop soon after and returns from
// main: what closing the window does to the program.
// {silent} in the address and in the proxy variables is the port of a server
// here that accepts connections and never says a word; dead.test is
// 127.0.0.2, where that port drops every packet.
int quitDuringLookup(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    support::setResolver([](const QString& name) -> std::optional<Addresses> {
        std::printf("asked %s\n", qPrintable(name));
        std::fflush(stdout);
        if (name == u"dead.test")
            return Addresses{QHostAddress(u"127.0.0.2"_s)};
        support::neverAnswer();
    });
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost))
        return 3;
    const QString port = QString::number(silent.serverPort());
    const support::BlackHole hole(QHostAddress(u"127.0.0.2"_s), silent.serverPort());
    for (const char* name : {"http_proxy", "https_proxy"})
        if (qEnvironmentVariableIsSet(name))
            qputenv(name, qEnvironmentVariable(name).replace(u"{silent}"_s, port).toLatin1());
    PageLoader loader;
    loader.load(QString::fromLocal8Bit(argv[2]).replace(u"{silent}"_s, port));
    QTimer::singleShot(200ms, &app, [] {
        std::puts("quitting");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

} // namespace

class TestHostLookup final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lookupThatNeverAnswers_data();
    void lookupThatNeverAnswers();
    void quitWhileWaiting_data();
    void quitWhileWaiting();
    void lateAnswerOfAnAbandonedLookup_data();
    void lateAnswerOfAnAbandonedLookup();
    void hostFieldKeepsTheName();
    void tlsChecksTheNameNotTheAddress();
    void unknownName();
    void everyAddressIsTried_data();
    void everyAddressIsTried();

private:
    std::unique_ptr<HttpServer> m_server;
};

void TestHostLookup::init()
{
    support::clearProxyEnvironment();
    support::clearAsked();
    m_server = std::make_unique<HttpServer>();
}

void TestHostLookup::cleanup()
{
    support::setResolver(nullptr);
    support::clearProxyEnvironment();
    m_server.reset();
}

void TestHostLookup::lookupThatNeverAnswers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("proxyVariable");
    QTest::addColumn<QString>("askedFor");

    QTest::newRow("the server's name")
        << u"http://never.test/page"_s << QByteArray() << u"never.test"_s;
    // The proxy is sent the whole address; only its own name is ours to look up.
    QTest::newRow("an http proxy's name")
        << u"http://vantorel.test/page"_s << QByteArray("http_proxy") << u"proxy.never.test"_s;
    QTest::newRow("the name of the proxy for https")
        << u"https://vantorel.test/page"_s << QByteArray("https_proxy") << u"proxy.never.test"_s;
}

void TestHostLookup::lookupThatNeverAnswers()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, proxyVariable);
    QFETCH(QString, askedFor);

    if (!proxyVariable.isEmpty())
        qputenv(proxyVariable.constData(), "http://proxy.never.test:3128");
    support::setResolver(&neverAnswers);
    PageLoader loader;
    loader.setDeadline(300ms);
    loader.load(address);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(nameOf(loader.failure()), u"timeout"_s);
    QCOMPARE(loader.failureReason(), u"the page did not load within 300 ms"_s);
    QCOMPARE(support::askedNames(), QStringList{askedFor});
}

void TestHostLookup::quitWhileWaiting_data()
{
    lookupThatNeverAnswers_data();
    const QString proxy = u"http://127.0.0.1:{silent}"_s;
    QTest::newRow("a connect that is black-holed")
        << u"http://dead.test:{silent}/page"_s << QByteArray() << u"dead.test"_s;
    QTest::newRow("a TLS handshake that stalls")
        << u"https://127.0.0.1:{silent}/page"_s << QByteArray() << QString();
    QTest::newRow("a CONNECT that stalls")
        << u"https://127.0.0.1:1/page"_s << QByteArray("https_proxy=http://127.0.0.1:{silent}")
        << QString();
}

void TestHostLookup::quitWhileWaiting()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, proxyVariable);
    QFETCH(QString, askedFor);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A variable's name alone: its proxy is a name that never answers.
    if (const qsizetype equals = proxyVariable.indexOf('='); equals > 0)
        environment.insert(QString::fromLatin1(proxyVariable.left(equals)),
                           QString::fromLatin1(proxyVariable.mid(equals + 1)));
    else if (!proxyVariable.isEmpty())
        environment.insert(QString::fromLatin1(proxyVariable), u"http://proxy.never.test:3128"_s);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(quitDuringLookupArgument), address});
    QVERIFY(program.waitForStarted());

    QByteArray output;
    QElapsedTimer sinceQuit;
    while (!output.contains("quitting\n") && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        output += program.readAllStandardOutput();
    }
    sinceQuit.start();
    QVERIFY2(program.waitForFinished(60000), "the program lives on after it quit");
    const qint64 exitMs = sinceQuit.elapsed();
    output += program.readAllStandardOutput();
    qInfo("the process ended %lld ms after it quit", exitMs);

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    if (!askedFor.isEmpty())
        QVERIFY2(output.contains("asked " + askedFor.toLatin1() + '\n'), output.constData());
    QVERIFY2(output.contains("quitting\n"), output.constData());
    // Qt's lookups kept it alive for 8 to 28 s, libcurl's without
    // CURLOPT_QUICK_EXIT for the lookup's whole time; this one would wait forever.
    QVERIFY2(exitMs < 1000, qPrintable(u"%1 ms"_s.arg(exitMs)));
}

void TestHostLookup::lateAnswerOfAnAbandonedLookup_data()
{
    QTest::addColumn<bool>("destroyLoader"); // else a second load abandons the first

    QTest::newRow("the loader has gone") << true;
    QTest::newRow("a newer load has begun") << false;
}

void TestHostLookup::lateAnswerOfAnAbandonedLookup()
{
    QFETCH(bool, destroyLoader);

    m_server->serve(u"/page"_s, Reply::html(support::versionPage("late")));
    m_server->serve(u"/newer"_s, Reply::html(support::versionPage("newer")));
    support::setResolver([](const QString& name) {
        if (name == u"slow.test")
            std::this_thread::sleep_for(300ms);
        return loopback(name);
    });

    auto loader = std::make_unique<PageLoader>();
    loader->load(u"http://slow.test:%1/page"_s.arg(m_server->port()));
    // The lookup is under way, on libcurl's thread.
    QTRY_VERIFY(support::askedNames().contains(u"slow.test"_s));
    if (destroyLoader) {
        loader.reset();
    } else {
        loader->load(u"http://quick.test:%1/newer"_s.arg(m_server->port()));
        QVERIFY(support::waitLikeTheUpdateCheck(*loader));
        QCOMPARE(support::loadedVersion(*loader), u"newer"_s);
    }
    // The slow answer comes meanwhile and must land nowhere.
    QTest::qWait(600);
    QCOMPARE(m_server->requests(u"/page"_s), 0);
    if (loader)
        QCOMPARE(support::loadedVersion(*loader), u"newer"_s);
}

void TestHostLookup::hostFieldKeepsTheName()
{
    m_server->serve(u"/page"_s, Reply::html(support::versionPage("named")));
    support::setResolver(&loopback);
    PageLoader loader;
    loader.load(u"http://vantorel.test:%1/page"_s.arg(m_server->port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"named"_s);
    QCOMPARE(support::askedNames(), QStringList{u"vantorel.test"_s});
    QCOMPARE(m_server->heads().size(), 1);
    const QByteArray host =
        "\r\nHost: vantorel.test:" + QByteArray::number(m_server->port()) + "\r\n";
    QVERIFY2(m_server->heads().first().contains(host), m_server->heads().first().constData());
}

void TestHostLookup::tlsChecksTheNameNotTheAddress()
{
    // Its certificate is good for 127.0.0.1, the address, and for no name.
    HttpServer::trustTheTrustedCertificate();
    HttpServer https(HttpServer::Tls::trusted);
    https.serve(u"/page"_s, Reply::html(support::versionPage("tls")));
    support::setResolver(&loopback);
    PageLoader loader;
    loader.load(u"https://vantorel.test:%1/page"_s.arg(https.port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(nameOf(loader.failure()), u"network"_s);
    QVERIFY2(loader.failureReason().startsWith(u"the secure connection to the server failed: "_s),
             qPrintable(loader.failureReason()));
    QCOMPARE(https.requests(u"/page"_s), 0);
}

void TestHostLookup::unknownName()
{
    support::setResolver([](const QString&) { return std::optional<Addresses>(); });
    PageLoader loader;
    loader.load(u"http://nowhere.test/page"_s);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(nameOf(loader.failure()), u"network"_s);
    QCOMPARE(loader.failureReason(), u"the name nowhere.test was not found"_s);
}

// The page's port on the first address drops every packet: a dead host, or
// the common broken IPv6 ahead of a working IPv4.
void TestHostLookup::everyAddressIsTried_data()
{
    QTest::addColumn<QHostAddress>("dead");
    QTest::addColumn<int>("deadlineMs");

    // The connect bound is shared out among the addresses of one family.
    QTest::newRow("a dead first address") << QHostAddress(u"127.0.0.2"_s) << 4000;
    // The other family starts within Happy Eyeballs' 200 ms.
    QTest::newRow("an IPv6 address that never answers")
        << QHostAddress(QHostAddress::LocalHostIPv6) << 4000;
}

void TestHostLookup::everyAddressIsTried()
{
    QFETCH(QHostAddress, dead);
    QFETCH(int, deadlineMs);

    const support::BlackHole hole(dead, m_server->port());
    if (!hole.isOpen())
        QSKIP("this machine's loopback interface has no such address");
    m_server->serve(u"/page"_s, Reply::html(support::versionPage("alive")));
    support::setResolver([dead](const QString&) {
        return std::optional<Addresses>({dead, QHostAddress(QHostAddress::LocalHost)});
    });
    PageLoader loader;
    loader.setDeadline(std::chrono::milliseconds(deadlineMs));
    QElapsedTimer clock;
    clock.start();
    loader.load(u"http://dead-first.test:%1/page"_s.arg(m_server->port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    qInfo("loaded after %lld ms", clock.elapsed());
    QVERIFY2(!loader.failed(), qPrintable(loader.failureReason()));
    QCOMPARE(support::loadedVersion(loader), u"alive"_s);
}

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], quitDuringLookupArgument) == 0)
        return quitDuringLookup(argc, argv);
    QCoreApplication app(argc, argv);
    TestHostLookup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookup.moc"
