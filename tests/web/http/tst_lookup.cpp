// Names are looked up by libcurl on threads of its own, which closing the
// program, stopping or checking again leave behind: a name server that
// never answers neither keeps a closed program alive nor holds up its
// thread. A redirect's hop to the same server looks nothing up again and
// keeps the connection. Every address of a name is
// tried, IPv6 and IPv4 racing, so that a dead one costs only its share of
// the time. The machine's resolver is never asked; each test answers the
// names itself (resolver.h).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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

const char* const duringLookupArgument = "--during-lookup";

// What the window can do to a load under way; each must return at once.
const char* const closing = "close";
const char* const stopping = "stop";
const char* const checkingAgain = "check again";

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

// Starts a load of argv[3], and soon after does what argv[2] names:
// - close: quits the event loop and returns from main, as closing the window does;
// - stop: stops the load and lets the event loop finish what that left;
// - check again: loads a page from a server here, which abandons the first load.
// The last two then quit as the first does.
// {silent} in the address and in the proxy variables is the port of a server
// here that accepts connections and never says a word; dead.test is
// 127.0.0.2, where that port drops every packet.
int actDuringLookup(int argc, char* argv[])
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
    HttpServer server;
    server.serve(u"/newer"_s, Reply::html(support::versionPage("newer")));
    PageLoader loader;
    const auto quit = [] {
        std::puts("quitting");
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    QObject::connect(&loader, &PageLoader::readyStateChanged, &app, [&](web::ReadyState state) {
        if (state != web::ReadyState::complete || loader.failure() == Failure::aborted)
            return;
        std::printf("loaded %s\n", qPrintable(loader.failed() ? loader.failureReason()
                                                              : support::loadedVersion(loader)));
        quit();
    });
    const QByteArray action = argv[2];
    loader.load(QString::fromLocal8Bit(argv[3]).replace(u"{silent}"_s, port));
    QTimer::singleShot(200ms, &app, [&] {
        if (action == closing) {
            quit();
        } else if (action == stopping) {
            loader.stop();
            // What the stop left for the event loop: the transfer's end.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::puts("stopped");
            quit();
        } else {
            // The proxy a row names is for the first load only.
            qputenv("no_proxy", "127.0.0.1");
            loader.load(server.url(u"/newer"_s));
        }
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
    void hopToTheSameServer_data();
    void hopToTheSameServer();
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
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("proxyVariable");
    QTest::addColumn<QString>("askedFor");
    QTest::addColumn<QByteArray>("afterwards"); // what the program says it did

    struct Waiting
    {
        const char* what;
        QString address;
        QByteArray proxyVariable;
        QString askedFor;
    };
    const Waiting waits[] = {
        {"the server's name", u"http://never.test/page"_s, QByteArray(), u"never.test"_s},
        {"an http proxy's name", u"http://vantorel.test/page"_s, "http_proxy",
         u"proxy.never.test"_s},
        {"the name of the proxy for https", u"https://vantorel.test/page"_s, "https_proxy",
         u"proxy.never.test"_s},
        {"a connect that is black-holed", u"http://dead.test:{silent}/page"_s, QByteArray(),
         u"dead.test"_s},
        {"a TLS handshake that stalls", u"https://127.0.0.1:{silent}/page"_s, QByteArray(),
         QString()},
        {"a CONNECT that stalls", u"https://127.0.0.1:1/page"_s,
         "https_proxy=http://127.0.0.1:{silent}", QString()},
    };
    const QPair<const char*, QByteArray> actions[] = {
        {closing, QByteArray()},
        {stopping, "stopped\n"},
        {checkingAgain, "loaded newer\n"},
    };
    for (const auto& [action, afterwards] : actions)
        for (const Waiting& w : waits)
            QTest::addRow("%s while waiting for %s", action, w.what)
                << QByteArray(action) << w.address << w.proxyVariable << w.askedFor << afterwards;
}

void TestHostLookup::quitWhileWaiting()
{
    QFETCH(QByteArray, action);
    QFETCH(QString, address);
    QFETCH(QByteArray, proxyVariable);
    QFETCH(QString, askedFor);
    QFETCH(QByteArray, afterwards);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A variable's name alone: its proxy is a name that never answers.
    if (const qsizetype equals = proxyVariable.indexOf('='); equals > 0)
        environment.insert(QString::fromLatin1(proxyVariable.left(equals)),
                           QString::fromLatin1(proxyVariable.mid(equals + 1)));
    else if (!proxyVariable.isEmpty())
        environment.insert(QString::fromLatin1(proxyVariable), u"http://proxy.never.test:3128"_s);
    program.setProcessEnvironment(environment);
    program.start(
        QCoreApplication::applicationFilePath(),
        {QString::fromLatin1(duringLookupArgument), QString::fromLatin1(action), address});
    QVERIFY(program.waitForStarted());

    QByteArray output;
    QElapsedTimer sinceQuit;
    // A wait for the lookup would hold the program's thread for ever.
    const QDeadlineTimer patience(60s);
    while (!output.contains("quitting\n") && program.state() == QProcess::Running &&
           !patience.hasExpired()) {
        program.waitForReadyRead(100);
        output += program.readAllStandardOutput();
    }
    QVERIFY2(output.contains(afterwards + "quitting\n"),
             ("the program's thread is held up: " + output).constData());
    sinceQuit.start();
    QVERIFY2(program.waitForFinished(60000), "the program lives on after it quit");
    const qint64 exitMs = sinceQuit.elapsed();
    output += program.readAllStandardOutput();
    qInfo("the process ended %lld ms after it quit", exitMs);

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    if (!askedFor.isEmpty())
        QVERIFY2(output.contains("asked " + askedFor.toLatin1() + '\n'), output.constData());
    // Qt's lookups kept it alive for 8 to 28 s, libcurl's without quick exit
    // for the lookup's whole time; this one would wait forever.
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
    QVERIFY(QTest::qWaitFor([] { return support::askedNames().contains(u"slow.test"_s); }));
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

void TestHostLookup::hopToTheSameServer_data()
{
    QTest::addColumn<HttpServer::Tls>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("keepAlive"); // else the redirect closes its connection

    // The name was looked up once, for the load: its answer is the load's.
    QTest::newRow("a name no longer answered") << HttpServer::Tls::none << u"hop.test"_s << false;
    QTest::newRow("a connection kept open") << HttpServer::Tls::none << u"hop.test"_s << true;
    // Its certificate names the address.
    QTest::newRow("a TLS connection kept open")
        << HttpServer::Tls::trusted << u"127.0.0.1"_s << true;
}

void TestHostLookup::hopToTheSameServer()
{
    QFETCH(HttpServer::Tls, tls);
    QFETCH(QString, host);
    QFETCH(bool, keepAlive);

    HttpServer::trustTheTrustedCertificate();
    HttpServer server(tls);
    server.serve(u"/page"_s, Reply::html(support::versionPage("closed")));
    // The name is found until the first request has come.
    auto answering = std::make_shared<std::atomic<bool>>(true);
    support::setResolver([answering](const QString& name) {
        return *answering ? loopback(name) : std::optional<Addresses>();
    });
    server.serve(u"/first"_s, [answering, keepAlive](QTcpSocket* socket) {
        *answering = false;
        socket->write("HTTP/1.1 302 Found\r\nLocation: /page\r\nContent-Length: 0\r\n" +
                      QByteArray(keepAlive ? "" : "Connection: close\r\n") + "\r\n");
        if (!keepAlive) {
            socket->disconnectFromHost();
            return;
        }
        // The hop's request on the same connection.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
                return;
            socket->readAll();
            socket->write(Reply::html(support::versionPage("kept")).message());
            socket->disconnectFromHost();
        });
    });
    const QString scheme = tls == HttpServer::Tls::none ? u"http"_s : u"https"_s;
    PageLoader loader;
    loader.load(u"%1://%2:%3/first"_s.arg(scheme, host).arg(server.port()));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY2(!loader.failed(), qPrintable(loader.failureReason()));
    QCOMPARE(support::loadedVersion(loader), keepAlive ? u"kept"_s : u"closed"_s);
    if (keepAlive)
        QCOMPARE(server.connections(), 1);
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
    if (argc == 4 && qstrcmp(argv[1], duringLookupArgument) == 0)
        return actDuringLookup(argc, argv);
    QCoreApplication app(argc, argv);
    TestHostLookup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookup.moc"
