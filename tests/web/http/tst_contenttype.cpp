// Which responses become an HTML page: the type the server names, and the
// first bytes of the body when it names none, as a browser sniffs them; then
// web-platform-tests' own Content-Type cases; then the same through real
// loads, where a body that is no HTML page leaves a document without the
// element "version" (which the update check answers as a page with no
// number: tst_updatecheck).
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "httpserver.h"
#include "pages.h"
#include "web/html/encoding.h"
#include "web/html/mimetype.h"
#include "web/http/contenttype.h"
#include "web/http/pageloader.h"

using namespace Qt::Literals::StringLiterals;

using support::HttpServer;
using support::Reply;

// Follows the decision from its parts to the whole: the essence taken from a header, then isHtml()
// weighing type, nosniff and body, then the sniffing of a body alone, then the suite's headers,
// and last real loads from a local test server. Each test is driven by the rows of its _data()
// slot.
class TestContentType final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void essence_data();
    void essence();
    void html_data();
    void html();
    void sniffing_data();
    void sniffing();
    void suite_data();
    void suite();
    void loads_data();
    void loads();
};

void TestContentType::initTestCase()
{
    // QTest runs this once before the other slots, so proxy settings inherited from the
    // environment are dealt with before loads() makes its requests.
    support::clearProxyEnvironment();
}

void TestContentType::essence_data()
{
    QTest::addColumn<QByteArray>("contentType");
    // Empty stands for a header from which no usable type can be taken.
    QTest::addColumn<QByteArray>("essence");

    QTest::newRow("plain") << QByteArray("text/html") << QByteArray("text/html");
    QTest::newRow("parameters") << QByteArray("text/html; charset=utf-8")
                                << QByteArray("text/html");
    QTest::newRow("capitals") << QByteArray("TEXT/HTML; Charset=UTF-8") << QByteArray("text/html");
    QTest::newRow("whitespace around")
        << QByteArray(" \ttext/html \t; charset=x") << QByteArray("text/html");
    QTest::newRow("missing") << QByteArray() << QByteArray();
    QTest::newRow("no subtype") << QByteArray("text") << QByteArray();
    QTest::newRow("empty subtype") << QByteArray("text/") << QByteArray();
    QTest::newRow("empty type") << QByteArray("/html") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("text/ html") << QByteArray();
    QTest::newRow("not a token") << QByteArray("text/ht(ml)") << QByteArray();
    QTest::newRow("several: the last one")
        << QByteArray("text/html, text/plain") << QByteArray("text/plain");
    // The last value that parses wins, not simply the last one: "nonsense" has no slash, so
    // text/plain before it stays.
    QTest::newRow("several: an unparsable last one")
        << QByteArray("text/plain, nonsense") << QByteArray("text/plain");
    QTest::newRow("several: */* passed over")
        << QByteArray("text/html, */*") << QByteArray("text/html");
    QTest::newRow("*/* alone") << QByteArray("*/*") << QByteArray();
    QTest::newRow("a comma inside quotes")
        << QByteArray("text/html; x=\"a, text/plain\"") << QByteArray("text/html");
    // With the C++ escapes resolved the parameter reads x="a\", text/plain". The backslash keeps
    // the second quote from closing the string, so the comma after it is still quoted and the
    // header remains one value.
    QTest::newRow("an escaped quote inside quotes")
        << QByteArray("text/html; x=\"a\\\", text/plain\"") << QByteArray("text/html");
}

void TestContentType::essence()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, essence);
    QCOMPARE(web::mimeEssence(contentType), essence);
}

void TestContentType::html_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("options"); // X-Content-Type-Options
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("html");

    // The two bodies are opposites for the sniffer: the page begins in a way it accepts, the text
    // does not. A row that pairs a type with the body pointing the other way shows which of the
    // two decided.
    const QByteArray page = support::versionPage("101");
    const QByteArray text = "version 101\n";
    const QByteArray none;

    QTest::newRow("text/html; charset=utf-8")
        << QByteArray("text/html; charset=utf-8") << none << page << true;
    QTest::newRow("TEXT/HTML") << QByteArray("TEXT/HTML") << none << page << true;
    QTest::newRow("text/html, whatever the body")
        << QByteArray("text/html") << none << text << true;
    QTest::newRow("application/xhtml+xml")
        << QByteArray("application/xhtml+xml") << none << page << true;
    QTest::newRow("text/plain") << QByteArray("text/plain") << none << page << false;
    QTest::newRow("text/plain; charset=utf-8")
        << QByteArray("text/plain; charset=utf-8") << none << page << false;
    QTest::newRow("image/png") << QByteArray("image/png") << none << page << false;
    QTest::newRow("application/octet-stream")
        << QByteArray("application/octet-stream") << none << page << false;
    QTest::newRow("text/xml") << QByteArray("text/xml") << none << page << false;
    QTest::newRow("a later text/plain wins")
        << QByteArray("text/html, text/plain") << none << page << false;

    // From here on the header gives no usable type, whether it is missing, unparsable, a wildcard
    // or one of the two "unknown" types, so the body decides.
    QTest::newRow("missing, HTML-looking body") << none << none << page << true;
    QTest::newRow("missing, plain body") << none << none << text << false;
    QTest::newRow("unparsable, HTML-looking body") << QByteArray("html") << none << page << true;
    QTest::newRow("unparsable, plain body") << QByteArray("text/") << none << text << false;
    QTest::newRow("*/*, HTML-looking body") << QByteArray("*/*") << none << page << true;
    QTest::newRow("unknown/unknown, HTML-looking body")
        << QByteArray("unknown/unknown") << none << page << true;
    QTest::newRow("application/unknown, HTML-looking body")
        << QByteArray("Application/Unknown") << none << page << true;
    QTest::newRow("nosniff, missing type") << none << QByteArray("nosniff") << page << false;
    // Only the first value of the options counts, in any case of letters; the next row has nosniff
    // second, and the body is sniffed after all.
    QTest::newRow("NoSniff, several values")
        << none << QByteArray("NoSniff, other") << page << false;
    QTest::newRow("nosniff only as the first value")
        << none << QByteArray("other, nosniff") << page << true;
    // The option only turns off sniffing; a type that the server does name keeps its meaning.
    QTest::newRow("nosniff, text/html")
        << QByteArray("text/html") << QByteArray("nosniff") << page << true;
}

void TestContentType::html()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, body);
    QFETCH(bool, html);
    QCOMPARE(web::isHtml(contentType, options, body), html);
}

// What a body without a type is taken for.
void TestContentType::sniffing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("html");

    // Each start makes four rows. It counts only with a blank or > right after it, which is what
    // tells "<b" from "<body" and "<br"; the end of the body doesn't stand in for that byte.
    for (const char* start :
         {"<!DOCTYPE HTML", "<html", "<HEAD", "<script", "<IFRAME", "<h1", "<div", "<font",
          "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"}) {
        QTest::addRow("%s and a blank", start) << QByteArray(start) + " x" << true;
        QTest::addRow("%s and >", start) << QByteArray(start) + ">" << true;
        QTest::addRow("%s alone", start) << QByteArray(start) << false;
        QTest::addRow("%s and a letter", start) << QByteArray(start) + "x>" << false;
    }
    QTest::newRow("mixed case") << QByteArray("<!dOcTyPe HtMl>") << true;
    // These five bytes are the whitespace skipped before the tag. A vertical tab and a byte-order
    // mark are not, as rows below check.
    QTest::newRow("after whitespace") << QByteArray(" \t\n\f\r<html>") << true;
    QTest::newRow("after text") << QByteArray("page: <html>") << false;
    QTest::newRow("after a byte-order mark") << QByteArray("\xEF\xBB\xBF<html>") << false;
    QTest::newRow("after a vertical tab") << QByteArray("\v<html>") << false;
    QTest::newRow("<!DOCTYPE html without its blank") << QByteArray("<!DOCTYPEhtml>") << false;
    // The byte after "<!--" is another dash, neither a blank nor >, so the comment start doesn't
    // count.
    QTest::newRow("<!-- and a dash") << QByteArray("<!---->") << false;
    QTest::newRow("<?xml") << QByteArray("<?xml version=\"1.0\"?><html>") << false;
    QTest::newRow("<span") << QByteArray("<span>") << false;
    // 0xC8 is 'H', 0x48, with its high bit set. Ignoring case must not go so far as to drop that
    // bit, or this would match "<html".
    QTest::newRow("a letter with its high bit") << QByteArray("<\xC8TML>") << false;
    // The 1445 blanks push the whole tag past the limit. In the next row 1439 blanks and the six
    // bytes of "<html>" end exactly at byte 1445, so the closing > must still be seen.
    QTest::newRow("past the bytes a browser sniffs") << QByteArray(1445, ' ') + "<html>" << false;
    QTest::newRow("just within them") << QByteArray(1439, ' ') + "<html>" << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestContentType::sniffing()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, html);
    QCOMPARE(web::looksLikeHtml(body), html);
}

// Each case of wpt's fetch/content-type/resources/content-types.json: the
// Content-Type fields of one response, joined as the loader joins them.
void TestContentType::suite_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("mimeType");    // serialised
    QTest::addColumn<QByteArray>("encoding"); // empty: the header names none
    QTest::addColumn<bool>("html");

    QFile file(
        QStringLiteral(VANTOREL_WEB_DATA "/wpt/fetch/content-type/resources/content-types.json"));
    // Ends the run, since a suite without its file would otherwise have no rows to fail.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    // This also catches a file that isn't valid JSON: fromJson() then returns a null document,
    // whose array is empty.
    if (cases.isEmpty())
        qFatal("no cases in %s", qPrintable(file.fileName()));
    int number = 0;
    for (const QJsonValue& entry : cases) {
        const QJsonObject test = entry.toObject();
        QStringList fields;
        for (const QJsonValue& field : test.value(u"input").toArray())
            fields.append(field.toString());
        // Fields "text/html" and "text/plain" become "text/html, text/plain", the form in which
        // the last usable value is looked for. Latin-1 gives one byte for each character up to
        // U+00FF.
        const QByteArray contentType = fields.join(u", "_s).toLatin1();
        // The running number keeps row names distinct when two headers are alike. A case without
        // an encoding yields an empty string here, which suite() takes as "none named".
        QTest::addRow("%d: %s", ++number, contentType.constData())
            << contentType << test.value(u"mimeType").toString()
            << test.value(u"encoding").toString().toLatin1()
            << (test.value(u"documentContentType").toString() == u"text/html");
    }
}

void TestContentType::suite()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, html);

    const std::optional<web::MimeType> extracted = web::extractMimeType(contentType);
    QVERIFY(extracted);
    QCOMPARE(extracted->serialized(), mimeType);
    // The body would pass as HTML by sniffing, so a case that expects false can only pass if the
    // header's type rules it out.
    QCOMPARE(web::isHtml(contentType, {}, support::versionPage("101")), html);
    // The page declares no encoding and is plain ASCII, which leaves the header as the one place a
    // name can come from. Without one, only the source is compared, not the default's name.
    const web::DecodedHtml decoded = web::decodeHtml("<p>x</p>", contentType);
    if (encoding.isEmpty()) {
        QCOMPARE(decoded.source, web::EncodingSource::defaultEncoding);
    } else {
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.source, web::EncodingSource::httpHeader);
    }
}

// Through the loader: a body that is no HTML page still completes the load,
// with a document in which nothing answers to "version".
void TestContentType::loads_data()
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version");

    const QByteArray page = support::versionPage("101");
    const QString found = u"101"_s;
    const QString missing = u"(no element)"_s;
    const auto typed = [](const char* type) { return Headers{{"Content-Type", type}}; };

    QTest::newRow("text/html; charset=utf-8") << typed("text/html; charset=utf-8") << page << found;
    QTest::newRow("TEXT/HTML") << typed("TEXT/HTML") << page << found;
    QTest::newRow("application/xhtml+xml") << typed("application/xhtml+xml") << page << found;
    QTest::newRow("text/plain") << typed("text/plain") << page << missing;
    QTest::newRow("image/png") << typed("image/png") << page << missing;
    QTest::newRow("application/octet-stream")
        << typed("application/octet-stream") << page << missing;
    QTest::newRow("an unparsable type, HTML-looking body") << typed("text/") << page << found;
    QTest::newRow("no type, HTML-looking body") << Headers{} << page << found;
    // The body does hold an element "version", but "<input" is not a start the sniffer accepts, so
    // the element must not turn up in the document.
    QTest::newRow("no type, a body that starts otherwise")
        << Headers{} << QByteArray("<input id=version value=101>") << missing;
    QTest::newRow("no type and nosniff")
        << Headers{{"X-Content-Type-Options", "nosniff"}} << page << missing;
    // Gzip data starts with the bytes 1F 8B, which look like no tag, so this row passes only if
    // the body is unpacked before it is sniffed.
    QTest::newRow("no type, sniffed after decoding")
        << Headers{{"Content-Encoding", "gzip"}} << support::gzipped(page) << found;
}

void TestContentType::loads()
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // The alias is needed here: QFETCH is a macro, and the comma inside QPair's template arguments
    // would split the type into two macro arguments.
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);
    QFETCH(QString, version);

    HttpServer server;
    Reply reply = Reply::html(body);
    // Replaces the whole list, including anything Reply::html() put there; the rows without a type
    // depend on it.
    reply.headers = headers;
    server.serve(u"/page"_s, reply);

    web::PageLoader loader;
    loader.load(server.url(u"/page"_s));
    // The checks run in this order so that a load that never ends, one that fails and one that
    // yields the wrong document are told apart, the second with its reason printed.
    QVERIFY(support::waitLikeTheUpdateCheck(loader));
    QVERIFY2(!loader.failed(), qPrintable(loader.failureReason()));
    QCOMPARE(support::loadedVersion(loader), version);
}

QTEST_GUILESS_MAIN(TestContentType)
#include "tst_contenttype.moc"
