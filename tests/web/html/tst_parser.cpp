// What a parse ends with, and the job that runs one on a pool's thread and
// hands the outcome back through the receiver's event loop.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <QFile>
#include <QList>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "qtry.h"
#include "web/html/parsejob.h"
#include "web/html/parser.h"

// The address sanitizer reserves far more address space than any limit a
// test could set leaves.
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
#define VANTOREL_TEST_ADDRESS_LIMIT
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;

using web::HtmlParseJob;
using web::ParseOutcome;

namespace {

// Drives web::parseHtmlPage directly and HtmlParseJob on a pool's thread, and checks the outcome,
// the document and the thread of delivery. The builders below make pages on either side of the
// attribute bound, pages that outgrow memory and pages too slow to finish. Receiver owns a pool
// and a job and records each callback; the tests start it, let the event loop run or hold it back,
// and then read its counters. HtmlParseJob::running() is not tied to one receiver, so each job
// test ends by seeing it at 0 before the next one counts.
constexpr int bound = web::maxAttributesPerTag;

// <name a0 a1 ...> with count distinct attributes, each with value.
QByteArray tagWith(const QByteArray& name, int count, const QByteArray& value = {}, int first = 0)
{
    QByteArray tag = '<' + name;
    for (int i = first; i < first + count; ++i) {
        tag += " a" + QByteArray::number(i);
        if (!value.isEmpty())
            tag += '=' + value;
    }
    return tag + '>';
}

#if defined(VANTOREL_TEST_ADDRESS_LIMIT)
// What Qt says while catchMessage() is its message handler.
struct CaughtMessage
{
    QtMsgType type;
    QString text;
};
QList<CaughtMessage> caughtMessages;

void catchMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    caughtMessages.append({type, text});
}
#endif

QByteArray words(int count)
{
    // Each " w" would count as one attribute if the text around it were mistaken for a tag.
    return QByteArray(" w").repeated(count);
}

// Distinct formatting elements left open are recreated for every text in a
// fresh block: a page of 20 KB makes the tree outgrow the parser's limit.
QByteArray outgrowingPage()
{
    // The parser keeps at most three identical formatting elements for recreation, so each b gets
    // an attribute name of its own. The 1000 open b elements, recreated in each of 1000 divs, come
    // to about a million elements.
    QByteArray page = "<p>";
    for (int i = 0; i < 1000; ++i)
        page += "<b a" + QByteArray::number(i) + '>';
    return page + QByteArray("<div>x</div>").repeated(1000);
}

// Nested so deep that the parser would take minutes to finish it, in small
// steps that each notice a cancellation.
QByteArray endlessPage()
{
    // The tags carry no attributes, so the attribute bound cannot end this parse early; the input
    // itself is only 2 MB.
    return QByteArray("<div>").repeated(400000);
}

#if defined(VANTOREL_TEST_ADDRESS_LIMIT)
// Total address space of this process in bytes, the quantity RLIMIT_AS restricts. 0 means it could
// not be read.
rlim_t addressSpaceInUse()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives the figure in kB: "VmSize:   2048 kB" loses its label, is trimmed to "2048
    // kB", and the first word times 1024 gives 2097152.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}
#endif

// jobDeliversThroughTheEventLoop() looks up this id and expects this value, so the two must change
// together.
const QByteArray versionPage = "<p>Latest: <input id=version value=101></p>";

// Receives one parse's outcome, as the page loader does.
class Receiver final : public QObject
{
public:
    // Taken down inside the callback, since the thread it ran on cannot be found out afterwards.
    struct Result
    {
        HtmlParseJob::Outcome outcome;
        std::shared_ptr<const web::HtmlDocument> document;
        bool onOwnThread;
    };

    // The body runs before any member is destroyed, so the job and the pool are still whole here.
    // With cancelsFirst off, stopping the parse is left to the pool's destruction.
    ~Receiver() override
    {
        // The job is null when start() was never called.
        if (job && cancelsFirst)
            job->cancel();
    }

    void start(const QByteArray& page)
    {
        // The callback uses this, so it must not run once the receiver's destruction has begun. It
        // also holds its own share of the counter, which a test can read after the receiver is
        // gone.
        job = HtmlParseJob::start(
            pool, this, page, {},
            [this, delivered = delivered](HtmlParseJob::Outcome outcome,
                                          std::shared_ptr<const web::HtmlDocument> document) {
                ++*delivered;
                ++calls;
                // thread() is the thread the receiver lives in, here the one running the test.
                result = Result{outcome, std::move(document), QThread::currentThread() == thread()};
            });
    }

    // Members are destroyed in reverse order, so by the time the pool waits for its threads,
    // result, delivered and job are already gone. It must stay declared before them.
    web::HtmlParsePool pool; // destroyed before the receiver, as in the page loader
    // A share of the job keeps cancel() callable after the parse has ended, which
    // cancelledJobNeverCalls() relies on.
    std::shared_ptr<HtmlParseJob> job;
    bool cancelsFirst = true;
    int calls = 0;
    std::shared_ptr<int> delivered = std::make_shared<int>(0); // outlives the receiver
    // Empty until the first call, and overwritten by a later one; only calls tells whether there
    // was more than one.
    std::optional<Result> result;
};

} // namespace

// Needed for both enums to serve as test columns. The macro has to stand outside any namespace and
// before the first addColumn() with the type.
Q_DECLARE_METATYPE(ParseOutcome)
Q_DECLARE_METATYPE(HtmlParseJob::Outcome)

class TestParser final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test and takes its rows from the slot of the same name
    // with _data added, so the two must be renamed together.
    void outcomes_data();
    void outcomes();
    void documentKeepsEveryAttributeBelowTheBound();

    void jobDeliversThroughTheEventLoop_data();
    void jobDeliversThroughTheEventLoop();
    void noThreadIsAnOutcomeToo();
    void cancelledJobNeverCalls_data();
    void cancelledJobNeverCalls();
    void destroyingTheOwnerMidParseCancels_data();
    void destroyingTheOwnerMidParseCancels();
    void threadThatNeverCameIsGivenUp();
};

void TestParser::outcomes_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<std::size_t>("memoryLimit");
    QTest::addColumn<ParseOutcome>("expected");

    // The type must be exactly that of the column: Qt Test compares the type of each streamed
    // value with the one declared.
    const std::size_t limit = web::parserMemoryLimit;
    QTest::newRow("an ordinary page") << versionPage << false << limit << ParseOutcome::parsed;
    // The bound itself is still allowed; the next row is the first count that is refused.
    QTest::newRow("a tag with as many attributes as allowed")
        << tagWith("div", bound) << false << limit << ParseOutcome::parsed;
    QTest::newRow("one more") << tagWith("div", bound + 1) << false << limit
                              << ParseOutcome::tooManyAttributes;
    // The standard drops repeated names from the element, yet each one written counts, so the
    // count is not of distinct names.
    QTest::newRow("a hundred thousand repeats of one name")
        << "<div" + QByteArray(" a").repeated(100000) + '>' << false << limit
        << ParseOutcome::tooManyAttributes;
    // tagWith("", n).mid(1) is " a0 a1 ...>", which completes the "</div" before it.
    QTest::newRow("an end tag's attributes") << "<div></div" + tagWith("", bound + 1).mid(1)
                                             << false << limit << ParseOutcome::tooManyAttributes;
    // Without its > the tag is never finished, and the end of the input must not hide the count.
    QTest::newRow("one tag without its closing >") << tagWith("div", bound + 1).chopped(1) << false
                                                   << limit << ParseOutcome::tooManyAttributes;
    // Each value holds two blanks and a >. Both tags are filled exactly to the bound, so a single
    // piece of a value counted as an attribute would tip them over.
    QTest::newRow("blanks and > inside quoted values")
        << tagWith("div", bound, "\"x > y\"") + tagWith("p", bound, "'x > y'") << false << limit
        << ParseOutcome::parsed;
    // The count is bound / 2, one for t, and bound / 2 again: with a bound of 100, 50 + 1 + 50 =
    // 101. This needs an even bound; with 101 it would be 101 and allowed. If the quoted > ended
    // the tag, only 51 would be counted.
    QTest::newRow("a quoted > does not end the tag")
        << tagWith("div", bound / 2).chopped(1) + " t=\"x>y\"" +
               tagWith("", bound / 2, {}, bound).mid(1)
        << false << limit << ParseOutcome::tooManyAttributes;
    QTest::newRow("a slash inside an unquoted value")
        << tagWith("div", bound, "1/2") << false << limit << ParseOutcome::parsed;
    // Outside a value a slash separates attributes as a blank does: <div/a/a> has two.
    QTest::newRow("a slash between attributes")
        << "<div" + QByteArray("/a").repeated(bound + 1) + '>' << false << limit
        << ParseOutcome::tooManyAttributes;
    // Three tags, each filled to the bound: the count starts again with each tag.
    QTest::newRow("tags under the bound do not add up")
        << tagWith("div", bound) + tagWith("div", bound, {}, bound) + tagWith("span", bound)
        << false << limit << ParseOutcome::parsed;
    // The parser merges them into the first one, comparing names as it goes.
    QTest::newRow("repeated body tags add up")
        << tagWith("body", bound / 2 + 1) + tagWith("BODY", bound / 2, {}, bound) << false << limit
        << ParseOutcome::tooManyAttributes;
    // With a bound of 100 these are 51 and 50 attributes, 101 together, while neither tag is over
    // the bound alone. The two spellings show that case does not matter. The sum passes the bound
    // only when it is even.
    QTest::newRow("repeated html tags add up")
        << tagWith("html", bound / 2 + 1) + tagWith("Html", bound / 2, {}, bound) << false << limit
        << ParseOutcome::tooManyAttributes;
    // Any two of these tags would pass the bound if added up, so a comparison by prefix or by
    // suffix would show.
    QTest::newRow("tags whose names only begin like body")
        << tagWith("bodies", bound / 2 + 1) + tagWith("bodies", bound / 2 + 1) +
               tagWith("tbody", bound / 2 + 1) + tagWith("tbody", bound / 2 + 1)
        << false << limit << ParseOutcome::parsed;
    QTest::newRow("a less-than sign before a blank opens no tag")
        << "<p>1 < 2" + words(bound + 1) + "</p>" << false << limit << ParseOutcome::parsed;
    QTest::newRow("a comment of many words")
        << "<p><!--" + words(bound + 1) + " --></p>" << false << limit << ParseOutcome::parsed;
    // Where the tree builder leaves the tokenizer reading markup in what
    // looks like raw text, the tag is real.
    QTest::newRow("style inside svg is markup") << "<svg><style>" + tagWith("a", bound + 1) << false
                                                << limit << ParseOutcome::tooManyAttributes;
    QTest::newRow("script ignored in a frameset")
        << "<frameset><script>" + tagWith("a", bound + 1) << false << limit
        << ParseOutcome::tooManyAttributes;
    QTest::newRow("style ignored in a select") << "<select><style>" + tagWith("a", bound + 1)
                                               << false << limit << ParseOutcome::tooManyAttributes;
    // The <!-- inside the style element does not hide the end tag, whose attributes count like
    // those of other tags.
    QTest::newRow("the end tag of raw text")
        << "<style><!-- </style" + tagWith("", bound + 1).mid(1) << false << limit
        << ParseOutcome::tooManyAttributes;
    // The flag is set before the parse begins, so even this short page ends as cancelled.
    QTest::newRow("cancelled") << versionPage << true << limit << ParseOutcome::cancelled;
    QTest::newRow("over the memory limit")
        << outgrowingPage() << false << std::size_t{8} * 1024 * 1024
        << ParseOutcome::overMemoryLimit;
}

void TestParser::outcomes()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, cancel);
    QFETCH(std::size_t, memoryLimit);
    QFETCH(ParseOutcome, expected);

    const std::atomic<bool> cancelled{cancel};
    const web::ParseResult result = web::parseHtmlPage(page, {}, &cancelled, memoryLimit);
    QCOMPARE(result.outcome, expected);
    // A document comes with the outcome parsed and with no other.
    QCOMPARE(result.document != nullptr, expected == ParseOutcome::parsed);
    // parseHtml() reports through its pointer alone; parsing the page again checks that it agrees
    // with the outcome above.
    QCOMPARE(web::parseHtml(page, {}, &cancelled, memoryLimit) != nullptr,
             expected == ParseOutcome::parsed);
}

void TestParser::documentKeepsEveryAttributeBelowTheBound()
{
    // The name brings in an attribute of its own: id and bound - 1 numbered ones make exactly the
    // bound.
    const QByteArray page = tagWith("input id=v", bound - 1, "\"1 > 0\"");
    const std::unique_ptr<web::HtmlDocument> document = web::parseHtml(page);
    QVERIFY(document);
    const web::HtmlElement* element = document->All().Item(u"v"_s);
    QVERIFY(element);
    QCOMPARE(element->GetAttribute(u"a0"_s).value_or(u"(none)"_s), u"1 > 0"_s);
    // Numbering starts at a0, so the last of the bound - 1 names is a(bound - 2). With a0 above,
    // both ends of the list are checked.
    QCOMPARE(element->GetAttribute(u"a%1"_s.arg(bound - 2)).value_or(u"(none)"_s), u"1 > 0"_s);
}

void TestParser::jobDeliversThroughTheEventLoop_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<HtmlParseJob::Outcome>("expected");

    QTest::newRow("parsed") << versionPage << HtmlParseJob::Outcome::parsed;
    QTest::newRow("too many attributes")
        << tagWith("div", bound + 1) << HtmlParseJob::Outcome::tooManyAttributes;
    QTest::newRow("over the memory limit")
        << outgrowingPage() << HtmlParseJob::Outcome::overMemoryLimit;
}

void TestParser::jobDeliversThroughTheEventLoop()
{
    QFETCH(QByteArray, page);
    QFETCH(HtmlParseJob::Outcome, expected);

    Receiver receiver;
    receiver.start(page);
    QVERIFY(receiver.job);
    SUPPORT_QTRY(QTRY_COMPARE_WITH_TIMEOUT(receiver.calls, 1, 60000));
    QCOMPARE(receiver.result->outcome, expected);
    QVERIFY(receiver.result->onOwnThread);
    if (expected == HtmlParseJob::Outcome::parsed) {
        QVERIFY(receiver.result->document);
        const web::HtmlElement* element = receiver.result->document->All().Item(u"version"_s);
        QVERIFY(element);
        QCOMPARE(element->Value().value_or(u"(none)"_s), u"101"_s);
    } else {
        QVERIFY(!receiver.result->document);
    }
    SUPPORT_QTRY(QTRY_COMPARE(HtmlParseJob::running(), 0));
    QTest::qWait(20);
    QCOMPARE(receiver.calls, 1);
}

void TestParser::noThreadIsAnOutcomeToo()
{
    Receiver receiver;
    receiver.pool.threads().setMaxThreadCount(1);
    QSemaphore release;
    receiver.pool.threads().start([&release] { release.acquire(); }); // the pool's one thread
    const auto freeThePool = qScopeGuard([&release] { release.release(); });

    receiver.start(versionPage);
    QVERIFY(receiver.job);
    QCOMPARE(receiver.calls, 0); // not from inside start(): the caller is mid-step
    SUPPORT_QTRY(QTRY_COMPARE(receiver.calls, 1));
    QCOMPARE(receiver.result->outcome, HtmlParseJob::Outcome::noThread);
    QVERIFY(!receiver.result->document);
    QVERIFY(receiver.result->onOwnThread);
    QCOMPARE(HtmlParseJob::running(), 0);
}

void TestParser::cancelledJobNeverCalls_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("afterThePost");

    QTest::newRow("while it parses") << endlessPage() << false;
    QTest::newRow("with the result already posted") << versionPage << true;
}

void TestParser::cancelledJobNeverCalls()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, afterThePost);

    Receiver receiver;
    receiver.start(page);
    if (afterThePost) {
        // The job has posted its result once it has ended; none of it has
        // been delivered while the event loop did not run.
        while (HtmlParseJob::running() > 0)
            QThread::msleep(1);
    } else {
        QTest::qWait(100); // into the parse
    }
    receiver.job->cancel();
    SUPPORT_QTRY(QTRY_COMPARE_WITH_TIMEOUT(HtmlParseJob::running(), 0, 60000));
    QTest::qWait(20);
    QCOMPARE(receiver.calls, 0);
}

void TestParser::destroyingTheOwnerMidParseCancels_data()
{
    QTest::addColumn<bool>("cancelsFirst");

    QTest::newRow("the owner cancels first") << true;
    QTest::newRow("only the pool cancels") << false;
}

void TestParser::destroyingTheOwnerMidParseCancels()
{
    QFETCH(bool, cancelsFirst);

    auto receiver = std::make_unique<Receiver>();
    receiver->cancelsFirst = cancelsFirst;
    // Shared before the reset, since the receiver can no longer be asked afterwards.
    const std::shared_ptr<int> delivered = receiver->delivered;
    receiver->start(endlessPage());
    QTest::qWait(100); // into the parse
    // Shows that the parse is still under way; had it ended, the checks after the reset would
    // prove nothing.
    QCOMPARE(HtmlParseJob::running(), 1);
    receiver.reset();
    // The pool waited for the cancelled parse, which would otherwise run for minutes.
    QCOMPARE(HtmlParseJob::running(), 0);
    QTest::qWait(20);
    QCOMPARE(*delivered, 0);
}

void TestParser::threadThatNeverCameIsGivenUp()
{
#if !defined(VANTOREL_TEST_ADDRESS_LIMIT)
    QSKIP("no address space limit to set here");
#else
    auto receiver = std::make_unique<Receiver>();
    const std::shared_ptr<int> delivered = receiver->delivered;
    // Room for the job, none for its thread's stack; a size no earlier
    // thread had, so that the C library has no stack of it to reuse.
    receiver->pool.threads().setStackSize(2 * web::HtmlParsePool::stackSize);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = addressSpaceInUse() + web::HtmlParsePool::stackSize / 2;
    // Qt 6.4 says that it could not start the thread as a critical message,
    // Qt 6.8 as a warning.
    caughtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchMessage);
    {
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        receiver->start(versionPage);
        QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);
    }
    const auto startFailed = [](const CaughtMessage& caught) {
        return (caught.type == QtWarningMsg || caught.type == QtCriticalMsg) &&
               caught.text.startsWith(u"QThread::start: "_s);
    };
    QVERIFY(std::ranges::any_of(caughtMessages, startFailed));
    QCOMPARE(HtmlParseJob::running(), 1);
    receiver.reset(); // returns, after giving up the job, instead of waiting for ever
    QCOMPARE(HtmlParseJob::running(), 0);
    QTest::qWait(20);
    QCOMPARE(*delivered, 0);
#endif
}

// Supplies main() with a QCoreApplication, whose event loop the job tests depend on; no display is
// needed.
QTEST_GUILESS_MAIN(TestParser)
#include "tst_parser.moc"
