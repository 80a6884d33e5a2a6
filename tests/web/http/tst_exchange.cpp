// The exchange on libcurl, as the loader drives it: what it makes of answers
// as servers and proxies really send them (interim answers before the final
// one, chunked bodies broken or cut short, a proxy that wants credentials),
// what the request says, and that the deadline never comes early.
#include <chrono>
#include <memory>

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "httpserver.h"
#include "pages.h"
#include "web/http/curlwords.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using support::HttpServer;
using support::Reply;
using web::PageLoader;
using Failure = PageLoader::Failure;

// Runs a PageLoader against small servers in this process and checks how each load ends: the
// failure, the words of its reason, and the page's version when there is none. Each test has a
// table function of the same name with _data added, and runs once for each of its rows. Most tests
// serve a path on the shared m_server, start a load, wait until it is over and only then read the
// loader. The proxy test brings a server of its own and points the environment at it, so cleanup
// must undo that after every row. The last test uses no network and hands error texts straight to
// curlWordsOf.
Q_DECLARE_METATYPE(PageLoader::Failure)
Q_DECLARE_METATYPE(web::CurlWords)

namespace {

// The version in it is what a row that succeeds must read back, so it has to stay in step with the
// "1.5" in the checks below.
const QByteArray page = support::versionPage("1.5");

// The length is counted from the body, so cutting bytes off the result leaves a head that promises
// more than arrives: chopped(10) is exactly 10 bytes short.
QByteArray ok(const QByteArray& body = page)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Ends after the blank line, so that a row can append chunks as raw bytes, well formed or not.
QByteArray chunkedHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// The size is written in hex: 26 bytes of data begin with "1a". No last chunk is added, so the
// caller appends "0\r\n\r\n" where the body should end. Empty data would itself come out as that
// last chunk.
QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

const QByteArray earlyHints = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";

// Writes each part in turn, a pause between them, then closes: interim
// answers in packets of their own, as a server sends them while it works.
HttpServer::Handler paced(const QList<QByteArray>& parts)
{
    // Captures the parts by value, because the handler is called long after paced() has returned.
    return [parts](QTcpSocket* socket) {
        // A child of the socket, so the timer goes with it and never writes to a socket that is
        // gone.
        auto* pacer = new QTimer(socket);
        // Made anew for each connection, so each starts at the first part. It is held through a
        // pointer because the slot's lambda is not mutable and could not advance a plain copy.
        auto next = std::make_shared<qsizetype>(0);
        QObject::connect(pacer, &QTimer::timeout, socket, [socket, pacer, parts, next] {
            // The close has a tick of its own after the last part: five parts go out at about 30,
            // 60, 90, 120 and 150 ms, and the connection closes at about 180 ms.
            if (*next == parts.size()) {
                pacer->stop();
                // Closes only once the bytes still waiting have been written, so the last part is
                // not lost.
                socket->disconnectFromHost();
                return;
            }
            socket->write(parts[(*next)++]);
        });
        pacer->start(30ms);
    };
}

// Comparing names instead of values makes a failed comparison print which failure came and which
// was expected.
QString nameOf(Failure failure)
{
    return QString::fromLatin1(QMetaEnum::fromType<Failure>().valueToKey(int(failure)));
}

} // namespace

// Qt Test calls the private slots in the order declared, apart from initTestCase, cleanup and the
// _data functions, which it knows by name. Renaming a test without its _data function would leave
// it without rows.
class TestHttpExchange final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void answers_data();
    void answers();
    void throughAProxy_data();
    void throughAProxy();
    void neverBeforeTheDeadline_data();
    void neverBeforeTheDeadline();
    void requestNamesTheProgram();
    void libcurlsWords_data();
    void libcurlsWords();

private:
    // One server for the whole run: what it holds from earlier rows is still there in later ones,
    // so each test that uses it serves its paths again before it loads.
    std::unique_ptr<HttpServer> m_server;
};

void TestHttpExchange::initTestCase()
{
    // A proxy set in the environment the tests are started from would otherwise come between the
    // loader and the server here.
    support::clearProxyEnvironment();
    m_server = std::make_unique<HttpServer>();
}

void TestHttpExchange::cleanup()
{
    // Done here and not at the end of throughAProxy(), because a failed check returns from the
    // test at once, and the proxy variables would then reach the tests after it.
    support::clearProxyEnvironment();
}

void TestHttpExchange::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason"); // with none: the page's version, "1.5"

    // For rows that must succeed: with Failure::none, answers() compares the version and never
    // looks at the reason, so it stays empty.
    const auto loads = [](const char* name, const QList<QByteArray>& parts) {
        QTest::newRow(name) << parts << Failure::none << QString();
    };
    loads("103 Early Hints with a field, then the page", {earlyHints, ok()});
    loads("100 Continue, then the page", {"HTTP/1.1 100 Continue\r\n\r\n", ok()});
    loads("102 Processing, then the page", {"HTTP/1.1 102 Processing\r\n\r\n", ok()});
    loads("several interim answers, each in its own packet",
          {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 102 Processing\r\nX-Step: 1\r\n\r\n",
           earlyHints, "HTTP/1.1 103 Early Hints\r\nLink: </a.js>; rel=preload\r\n\r\n", ok()});
    // A single part, so all the heads can arrive in one read and the end of each must be found
    // inside it.
    loads("interim answers and the page in one packet",
          {"HTTP/1.1 102 Processing\r\n\r\n" + earlyHints + earlyHints + ok()});
    // Its fields belong to no body: five bytes of the page must not be lost.
    loads("an interim answer's Content-Length",
          {"HTTP/1.1 103 Early Hints\r\nContent-Length: 5\r\n\r\n", ok()});
    // Without a length or chunks, the body ends where the connection does: this row relies on
    // paced() closing after the last part.
    loads("HTTP/1.0 page after an interim answer",
          {earlyHints, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page});
    // "10" is hex for the 16 bytes of page.left(16), and the rest follows as a second chunk. The
    // page must be longer than 16 bytes, or that second chunk would be empty and end the body
    // before the trailer.
    loads("chunked, with extensions and a trailer",
          {chunkedHead() + "10;name=value\r\n" + page.left(16) + "\r\n" + chunk(page.mid(16)) +
           "0\r\nX-Checksum: 1\r\n\r\n"});
    // The replacement runs over the body too, after its length was counted, so the page itself
    // must contain no CRLF.
    loads("bare LF line ends", {QByteArray(ok()).replace("\r\n", "\n")});

    // Though its number begins with 1, no further answer is awaited after it, so it fails as a
    // status and not as a connection closed too soon.
    QTest::newRow("101 Switching Protocols is final")
        << QList<QByteArray>{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"}
        << Failure::status << u"the server answered 101 Switching Protocols"_s;
    QTest::newRow("closed after an interim answer")
        << QList<QByteArray>{earlyHints} << Failure::network
        << u"the server closed the connection after an interim answer, before its final one"_s;
    QTest::newRow("a chunk size that is no number")
        << QList<QByteArray>{chunkedHead() + "zz\r\n" + page + "\r\n0\r\n\r\n"} << Failure::network
        << u"the server's chunked answer is damaged: a chunk size is not a number"_s;
    // After 5 bytes a line end is due, but the page's sixth byte stands there.
    QTest::newRow("a chunk longer than its size says")
        << QList<QByteArray>{chunkedHead() + "5\r\n" + page + "\r\n0\r\n\r\n"} << Failure::network
        << u"the server's chunked answer is damaged: a chunk is longer than its size says"_s;
    // Hex 400 promises 1024 bytes, more than the page has. The reason is the same as in the next
    // row, where the chunk is whole and only the closing "0" is absent.
    QTest::newRow("chunked body cut short inside a chunk")
        << QList<QByteArray>{chunkedHead() + "400\r\n" + page} << Failure::network
        << u"the connection closed before the whole page arrived (its last chunk is missing)"_s;
    QTest::newRow("chunked body without its last chunk")
        << QList<QByteArray>{chunkedHead() + chunk(page)} << Failure::network
        << u"the connection closed before the whole page arrived (its last chunk is missing)"_s;
    QTest::newRow("Content-Length body cut short")
        << QList<QByteArray>{ok().chopped(10)} << Failure::network
        << u"the connection closed before the whole page arrived (10 bytes are missing)"_s;
    // The value is 1 and one byte follows, so size and data agree: it is the count of digits that
    // is refused.
    QTest::newRow("a chunk size longer than 16 hex digits")
        << QList<QByteArray>{chunkedHead() + "00000000000000001\r\nx\r\n0\r\n\r\n"}
        << Failure::network
        << u"the server's chunked answer is damaged: a chunk size is too long"_s;
    // libcurl 8.x refuses these codings itself, 7.88 leaves them to us: the
    // same reason either way.
    const QString unreadable =
        u"the server sent the page in a transfer coding that cannot be read"_s;
    // No body follows in this row or the next, so the head alone has to bring the refusal.
    QTest::newRow("a transfer coding we did not offer")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"}
        << Failure::network << unreadable;
    QTest::newRow("a transfer coding after chunked")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"}
        << Failure::network << unreadable;
    // libcurl 8.17 on refuses differing lengths itself, and every libcurl one
    // that is no number.
    const QString invalidLength = u"the server's answer has an invalid Content-Length"_s;
    // The four bytes sent fit the second length, yet the answer is refused: neither value is
    // picked over the other. The next row puts the same conflict into one field.
    QTest::newRow("two different lengths")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n"
                             "abcd"}
        << Failure::network << invalidLength;
    QTest::newRow("two different lengths in one field")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 3, 4\r\n\r\nabcd"}
        << Failure::network << invalidLength;
    QTest::newRow("a length that is no number")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: four\r\n\r\nabcd"}
        << Failure::network << invalidLength;
}

void TestHttpExchange::answers()
{
    QFETCH(QList<QByteArray>, parts);
    QFETCH(Failure, failure);
    QFETCH(QString, reason);

    // Must come before the load, as it replaces what the row before served under this path.
    m_server->serve(u"/page"_s, paced(parts));
    PageLoader loader;
    loader.load(m_server->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(nameOf(loader.failure()), nameOf(failure));
    if (failure == Failure::none) {
        QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
        return;
    }
    QCOMPARE(loader.failureReason(), reason);
    // A load that fails must not leave part of a page behind, even where some of the body had
    // arrived.
    QVERIFY(!loader.document());
}

void TestHttpExchange::throughAProxy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("proxyPath"); // where the proxy's router puts the request
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason");

    const QByteArray wants =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lan\"\r\n"
        "Content-Length: 0\r\n\r\n";
    // Here the 407 answers the page's own request, so it counts as a status. In the next row it
    // answers the CONNECT, no tunnel comes about and the page is never asked for, so the same
    // words go with a network failure.
    QTest::newRow("http: the proxy wants credentials")
        << u"http://vantorel.test/page"_s << u"/page"_s << wants << Failure::status
        << u"the proxy answered 407 Proxy Authentication Required"_s;
    // CONNECT vantorel.test:443 reaches the router as the path "443".
    QTest::newRow("https: the proxy wants credentials for the tunnel")
        << u"https://vantorel.test/page"_s << u"443"_s << wants << Failure::network
        << u"the proxy answered 407 Proxy Authentication Required"_s;
    // Whether the proxy wrote it or passed it on, no one can tell.
    QTest::newRow("http: an answer from the proxy or passed on")
        << u"http://vantorel.test/page"_s << u"/page"_s
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << Failure::status
        << u"the server or the proxy answered 404 Not Found"_s;
    // An empty answer: the proxy takes the request and closes without sending a byte.
    QTest::newRow("http: the proxy says nothing")
        << u"http://vantorel.test/page"_s << u"/page"_s << QByteArray() << Failure::network
        << u"the proxy closed the connection without answering"_s;
}

void TestHttpExchange::throughAProxy()
{
    QFETCH(QString, address);
    QFETCH(QString, proxyPath);
    QFETCH(QByteArray, answer);
    QFETCH(Failure, failure);
    QFETCH(QString, reason);

    HttpServer proxy;
    proxy.serve(proxyPath, Reply::raw(answer));
    const QByteArray proxyAddress = u"http://127.0.0.1:%1"_s.arg(proxy.port()).toLatin1();
    // Both are set whatever the row's scheme, and before the load begins; cleanup() takes them
    // away again.
    qputenv("http_proxy", proxyAddress);
    qputenv("https_proxy", proxyAddress);

    PageLoader loader;
    loader.load(address);
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(nameOf(loader.failure()), nameOf(failure));
    QCOMPARE(loader.failureReason(), reason);
    // Shows that the request really went by way of the proxy, and that a refusal is not followed
    // by a second try.
    QCOMPARE(proxy.requests(proxyPath), 1);
}

void TestHttpExchange::neverBeforeTheDeadline_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason");

    QTest::newRow("silent server")
        << u"/silent"_s << 700 << Failure::timeout << u"the page did not load within 700 ms"_s;
    QTest::newRow("head, then nothing")
        << u"/stall"_s << 400 << Failure::timeout << u"the page did not load within 400 ms"_s;
    // A deadline of 1000 ms is reported as "1 s", while 700 and 400 are given in milliseconds.
    QTest::newRow("a deadline of whole seconds")
        << u"/silent"_s << 1000 << Failure::timeout << u"the page did not load within 1 s"_s;
    // It arrives in milliseconds; reading it takes seconds.
    QTest::newRow("a page that outlasts the deadline in the parser")
        << u"/deep"_s << 250 << Failure::parseTimeout
        << u"the page arrived but could not be read within 250 ms"_s;
}

void TestHttpExchange::neverBeforeTheDeadline()
{
    QFETCH(QString, path);
    QFETCH(int, deadlineMs);
    QFETCH(Failure, failure);
    QFETCH(QString, reason);

    Reply silent;
    silent.delivery = Reply::Delivery::silent;
    m_server->serve(u"/silent"_s, silent);
    Reply stall = Reply::html(page);
    stall.delivery = Reply::Delivery::stall;
    m_server->serve(u"/stall"_s, stall);
    // Nested deeply enough that parsing outlasts the deadline, which must then end as parseTimeout
    // and not as timeout.
    m_server->serve(u"/deep"_s, Reply::html(support::deepPage("<div>")));

    PageLoader loader;
    loader.setDeadline(std::chrono::milliseconds(deadlineMs));
    // Attached before load(), or the change to loading could be missed.
    QSignalSpy changes(&loader, &PageLoader::readyStateChanged);
    QElapsedTimer clock;
    // Started before load(), so the time measured includes the loader's whole wait; started after
    // it, a deadline kept exactly could look early.
    clock.start();
    loader.load(m_server->url(path));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    // Taken before the checks, so that their own time is not counted.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(nameOf(loader.failure()), nameOf(failure));
    QCOMPARE(loader.failureReason(), reason);
    QVERIFY(!loader.document());
    QList<int> states;
    for (const QList<QVariant>& arguments : changes)
        states.append(arguments.at(0).toInt());
    // Exactly one change to each: the states in between are not reported, even where the head or
    // the whole page had arrived before the deadline.
    QCOMPARE(states, (QList<int>{1, 4})); // loading, then complete
    // The message says "within"; it must not come a moment sooner.
    QVERIFY2(elapsed >= deadlineMs, qPrintable(u"after %1 ms"_s.arg(elapsed)));
}

// A browser-compatible token first, as update checkers of desktop programs
// send; no cache between us and the server; only codings we undo ourselves.
void TestHttpExchange::requestNamesTheProgram()
{
    m_server->serve(u"/page"_s, Reply::html(page));
    PageLoader loader;
    loader.load(m_server->url(u"/page"_s));
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QCOMPARE(support::loadedVersion(loader), u"1.5"_s);
    // The shared server has heads from earlier tests as well; the last one belongs to this load.
    const QByteArray head = m_server->heads().constLast();
    // Each field is looked for with the line ends around it, so a longer value, such as one more
    // coding after "deflate", does not pass.
    for (const QByteArray& field :
         {QByteArray("User-Agent: Mozilla/5.0 (compatible; Vantorel/" VANTOREL_VERSION_TEXT ")"),
          QByteArray("Accept-Encoding: gzip, deflate"), QByteArray("Cache-Control: no-cache"),
          QByteArray("Pragma: no-cache")})
        QVERIFY2(head.contains("\r\n" + field + "\r\n"), head.constData());
}

// Where only libcurl's words tell a fault, the words of 7.88 and of 8.x, as
// their sources write them, each with what it means.
void TestHttpExchange::libcurlsWords_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<web::CurlWords>("meaning");

    using W = web::CurlWords;
    QTest::newRow("7.88: a chunk size that is no number")
        << QByteArray("Illegal or missing hexadecimal sequence in chunked-encoding")
        << W::chunkSizeNotANumber;
    QTest::newRow("8.x: a chunk size that is no number")
        << QByteArray("chunk hex-length char not a hex digit: 0x7a") << W::chunkSizeNotANumber;
    // Sixteen digits are not too long, but the value exceeds a signed 64-bit number; it shares its
    // meaning with a size that is not a number.
    QTest::newRow("8.x: a chunk size too large for a number")
        << QByteArray("invalid chunk size: 'ffffffffffffffff'") << W::chunkSizeNotANumber;
    QTest::newRow("7.88: a chunk size too long")
        << QByteArray("Too long hexadecimal number in chunked-encoding") << W::chunkSizeTooLong;
    QTest::newRow("8.x: a chunk size too long")
        << QByteArray("chunk hex-length longer than 16") << W::chunkSizeTooLong;
    QTest::newRow("7.88 and 8.x: a chunk longer than its size")
        << QByteArray("Malformed encoding found in chunked-encoding") << W::chunkOverrun;
    QTest::newRow("7.88 and 8.x: another chunk fault")
        << QByteArray("Bad content-encoding found in chunked-encoding") << W::chunkDamaged;
    // 300 KiB is 300 * 1024 = 307200, the limit in the message; the head here is 32 bytes over it.
    QTest::newRow("7.88 and 8.x: a head over 300 KiB")
        << QByteArray("Too large response headers: 307232 > 307200") << W::headTooLarge;
    QTest::newRow("7.88 and 8.x: a Content-Length libcurl refuses")
        << QByteArray("Invalid Content-Length: value") << W::invalidContentLength;
    QTest::newRow("a reset") << QByteArray("Recv failure: Connection reset by peer") << W::other;
    // Mentions chunks without being one of the known messages, so a search for a word like
    // "chunked" would be too loose.
    QTest::newRow("the words of a chunk fault inside others")
        << QByteArray("Failed reading the chunked-encoded stream") << W::other;
    // Empty words must give a meaning too, the same one as words not recognised.
    QTest::newRow("none") << QByteArray() << W::other;
}

void TestHttpExchange::libcurlsWords()
{
    QFETCH(QByteArray, words);
    QFETCH(web::CurlWords, meaning);
    QCOMPARE(web::curlWordsOf(words), meaning);
}

// Supplies a QCoreApplication, whose event loop the sockets and timers need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_exchange.moc"
