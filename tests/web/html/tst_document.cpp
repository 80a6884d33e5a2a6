// The parsed page as the update check reads it: which element answers to a
// name, what its value is, and how the page's bytes are decoded. Parsed here
// on the test's own thread, without a network.
#include <optional>

#include <QTest>

#include "encoded.h"
#include "web/html/parser.h"

using namespace Qt::Literals::StringLiterals;

using web::HtmlDocument;
using web::HtmlElement;

// Feeds small HTML pages to web::parseHtml and compares what the element answering to a name
// reports. The value and decoding tables go through valueOf() and shown(), so a missing document,
// a missing element and a missing value each fail with a text of their own; the lookup table and
// the last two tests call the parser directly. A slot ending in _data fills the rows that its
// namesake fetches by column name and type, so the two must change together. The metatype lets an
// optional string travel in such a row.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The quotes keep an empty value, shown as "", apart from no value at all. A null QString also
// shows as "", so these tests do not tell null from empty.
QString shown(const std::optional<QString>& value)
{
    return value ? u'"' + *value + u'"' : u"(no value)"_s;
}

// Failures come back as values no row expects, so the comparison itself reports how far the lookup
// got. The document must stay alive while its element is read; the result is returned by value and
// outlives both.
std::optional<QString> valueOf(const QByteArray& page, const QString& name,
                               const QByteArray& contentType = {})
{
    const std::unique_ptr<HtmlDocument> document = web::parseHtml(page, contentType);
    if (!document)
        return u"(no document)"_s;
    const HtmlElement* element = document->All().Item(name);
    if (!element)
        return u"(no element)"_s;
    return element->Value();
}

// The opened tags are never closed, so inner ends up depth levels down and the parser has to close
// everything at the end of the page.
QByteArray nested(const QByteArray& open, int depth, const QByteArray& inner)
{
    return open.repeated(depth) + inner;
}

} // namespace

// Qt Test calls each private slot as a test, running the _data slot first and then its namesake
// once per row. The last two slots have no table and run once.
class TestHtmlDocument final : public QObject
{
    Q_OBJECT

private slots:
    void value_data();
    void value();
    void lookup_data();
    void lookup();
    void decoding_data();
    void decoding();
    void refusesPagesThatOutgrowTheParserLimit();
    void cancelledParseGivesNoDocument();
};

void TestHtmlDocument::value_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<std::optional<QString>>("expected");

    // The page arrives as a C string and would be cut at a zero byte; the lookup table takes a
    // QByteArray for that reason. The optional parameter accepts both a string and std::nullopt.
    const auto row = [](const char* name, const char* page, std::optional<QString> expected) {
        QTest::newRow(name) << QByteArray(page) << expected;
    };

    row("input without type is text", "<input id=v value='a b'>", u"a b"_s);
    // The character references bring a real CR into the value, as a raw one would already be
    // normalised to LF while the page is read.
    row("input text drops CR and LF", "<input id=v type=text value='a&#13;&#10;b\nc'>", u"abc"_s);
    row("input unknown type is text", "<input id=v type=bogus value=' x '>", u" x "_s);
    row("input password drops newlines", "<input id=v type=password value='p&#10;w'>", u"pw"_s);
    row("input number keeps a valid number", "<input id=v type=number value='-1.5e3'>",
        u"-1.5e3"_s);
    // An invalid number leaves an empty value, not a missing one. The accepted form needs a digit
    // after the point and has no plus sign, so 1. and +1 fail like abc.
    row("input number abc", "<input id=v type=number value='abc'>", u""_s);
    row("input number with trailing point", "<input id=v type=number value='1.'>", u""_s);
    row("input number with plus sign", "<input id=v type=number value='+1'>", u""_s);
    // Without attributes the range runs from 0 to 100, so the midpoint is 0 + (100 - 0) / 2 = 50.
    row("input range default is the midpoint", "<input id=v type=range>", u"50"_s);
    row("input range reformats", "<input id=v type=range value='50.0'>", u"50"_s);
    row("input range clamps to max", "<input id=v type=range value=150>", u"100"_s);
    row("input range clamps to min", "<input id=v type=range min=10 value=-5>", u"10"_s);
    // Steps count from min: 5 lies between 3 and 6, and 6 is nearer.
    row("input range rounds to nearest step", "<input id=v type=range min=0 max=10 step=3 value=5>",
        u"6"_s);
    row("input range step tie goes up", "<input id=v type=range min=0 max=10 step=2 value=3>",
        u"4"_s);
    // The steps are 0, 3, 6 and 9; the next, 12, would pass max, so 10 falls back to 9.
    row("input range step stays within max", "<input id=v type=range min=0 max=10 step=3 value=10>",
        u"9"_s);
    // 0.35 is halfway between 0.3 and 0.4 and the tie goes up. Neither 0.35 nor 0.1 is exact in
    // binary, so a plain division can land just under the tie and round down.
    row("input range decimal step", "<input id=v type=range min=0 max=1 step=0.1 value=0.35>",
        u"0.4"_s);
    row("input range max below min", "<input id=v type=range min=10 max=5>", u"10"_s);
    row("input range step any", "<input id=v type=range step=any value=33.3>", u"33.3"_s);
    row("input type is case-insensitive", "<input id=v type=RANGE>", u"50"_s);
    row("input checkbox without value", "<input id=v type=checkbox>", u"on"_s);
    row("input radio with value", "<input id=v type=radio value=r>", u"r"_s);
    row("input hidden keeps newlines", "<input id=v type=hidden value=' x&#10;'>", u" x\n"_s);
    row("input submit without value", "<input id=v type=submit>", u""_s);
    row("input file ignores its value", "<input id=v type=file value=x>", u""_s);
    // These kinds' values can never be a number, so even one that reads as a
    // number gives none, as a browser gives none for an invalid date or time.
    for (const char* type : {"date", "month", "week", "time", "datetime-local", "color", "COLOR"}) {
        // The column holds std::optional<QString>, and Qt Test wants exactly that type streamed
        // into it, hence the spelled-out conversion.
        QTest::addRow("input %s gives nothing", type)
            << "<input id=v type=" + QByteArray(type) + " value=101>"
            << std::optional<QString>(QString());
    }

    row("textarea CR LF and CR become LF", "<textarea id=v>a&#13;&#10;b&#13;c\r\nd</textarea>",
        u"a\nb\nc\nd"_s);
    // The parser drops only a newline directly after the start tag, so the second of the two
    // survives.
    row("textarea drops one leading newline", "<textarea id=v>\n\nx</textarea>", u"\nx"_s);
    row("textarea markup is text", "<textarea id=v><b>x</b></textarea>", u"<b>x</b>"_s);

    row("select first enabled option when none selected",
        "<select id=v><option disabled value=a>A<option value=b>B</select>", u"b"_s);
    // A single select keeps one choice and the later selected attribute displaces the earlier;
    // with multiple both stay selected and the first gives the value.
    row("select last selected option wins",
        "<select id=v><option selected>a<option>b<option selected>c</select>", u"c"_s);
    row("select multiple gives the first selected",
        "<select id=v multiple><option>a<option selected>b<option selected>c</select>", u"b"_s);
    row("select option in a disabled optgroup is skipped",
        "<select id=v><optgroup disabled><option>a</optgroup>"
        "<optgroup><option>b</optgroup></select>",
        u"b"_s);
    // A size above 1 makes a list box, which gets no default choice, unlike the drop-down rows
    // that fall back to their first enabled option.
    row("select list box selects nothing by itself",
        "<select id=v size=3><option>a<option>b</select>", u""_s);
    row("select without options", "<select id=v></select>", u""_s);
    row("select option text collapsed", "<select id=v><option>  a \n  b </option></select>",
        u"a b"_s);

    row("option value attribute", "<select><option id=v value=x>label</select>", u"x"_s);
    row("option text without scripts",
        "<select><option id=v> a<script>s</script> b </option></select>", u"a b"_s);
    row("button without value", "<button id=v>label</button>", u""_s);
    row("button with value", "<button id=v value=x>label</button>", u"x"_s);
    // Integer parsing skips leading blanks and stops at the first non-digit, so ' 7x' gives 7.
    // With no digits, or beyond 32 bits as 99999999999 is, the result is 0.
    row("li integer with junk", "<ol><li id=v value=' 7x'></ol>", u"7"_s);
    row("li negative", "<ol><li id=v value=-3></ol>", u"-3"_s);
    row("li without value", "<ol><li id=v></ol>", u"0"_s);
    row("li not a number", "<ol><li id=v value=abc></ol>", u"0"_s);
    row("li beyond a long", "<ol><li id=v value=99999999999></ol>", u"0"_s);
    row("data", "<data id=v value=42>forty-two</data>", u"42"_s);
    row("param", "<object><param id=v value=p></object>", u"p"_s);
    row("output is its text", "<output id=v>a<b>b</b>&amp;</output>", u"ab&"_s);
    row("meter fraction", "<meter id=v value=0.5></meter>", u"0.5"_s);
    // A meter runs from 0 to 1 by default, so 2 becomes 1. The rows with larger values set max for
    // that reason.
    row("meter clamped to default max", "<meter id=v value=2></meter>", u"1"_s);
    row("meter in its own range", "<meter id=v min=0 max=100 value=42></meter>", u"42"_s);
    row("meter lenient number", "<meter id=v max=10 value=' 7 apples'></meter>", u"7"_s);
    row("meter without value", "<meter id=v></meter>", u"0"_s);
    row("progress fraction", "<progress id=v value=0.25></progress>", u"0.25"_s);
    row("progress clamped to max", "<progress id=v value=5 max=2></progress>", u"2"_s);
    row("progress negative", "<progress id=v value=-1></progress>", u"0"_s);
    // A max that is not above zero is ignored in favour of the default 1, so 0.5 is not clamped to
    // 0.
    row("progress invalid max", "<progress id=v value=0.5 max=0></progress>", u"0.5"_s);
    row("progress not a number", "<progress id=v value=x></progress>", u"0"_s);

    row("div has no value", "<div id=v>text</div>", std::nullopt);
    row("anchor has no value", "<a id=v href=x>text</a>", std::nullopt);
    // Inside svg the tag makes an SVG element that merely shares the name. It must still be found:
    // otherwise valueOf() would return its "(no element)" text and the row would fail.
    row("input inside svg is no html input", "<svg><input id=v value=1></svg>", std::nullopt);
}

void TestHtmlDocument::value()
{
    QFETCH(QByteArray, page);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(shown(valueOf(page, u"v"_s)), shown(expected));
}

void TestHtmlDocument::lookup_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedTag"); // empty: nothing answers

    const auto row = [](const char* name, const QByteArray& page, const QString& key,
                        const QString& tag) { QTest::newRow(name) << page << key << tag; };

    row("id", "<p><input id=version value=1>", u"version"_s, u"input"_s);
    row("name of an input", "<input name=version value=1>", u"version"_s, u"input"_s);
    row("name of a meta", "<meta name=version content=1>", u"version"_s, u"meta"_s);
    // An id counts on any element, a name only on certain kinds: the input and meta rows match by
    // name, the div does not.
    row("name of a div does not count", "<div name=version></div>", u"version"_s, QString());
    row("id of a div counts", "<div id=version></div>", u"version"_s, u"div"_s);
    row("matching is case-sensitive", "<input id=Version>", u"version"_s, QString());
    row("id and name of one element", "<input id=version name=version>", u"version"_s, u"input"_s);
    // An ambiguous name gives nothing rather than the first match. One element matching by both id
    // and name, as in the row before, still counts once.
    row("two elements answer", "<input id=version><input name=version>", u"version"_s, QString());
    row("the same id twice", "<b id=version></b><i id=version></i>", u"version"_s, QString());
    row("template contents do not count", "<template><input id=version></template><p id=other>",
        u"version"_s, QString());
    row("template itself counts", "<template id=version><input></template>", u"version"_s,
        u"template"_s);
    row("comment does not count", "<!-- <input id=version> -->", u"version"_s, QString());
    row("script text does not count", "<script>x='<input id=version>'</script>", u"version"_s,
        QString());
    // The page is parsed as if scripting were off, so noscript content becomes elements instead of
    // text.
    row("noscript content is markup", "<noscript><input id=version value=1></noscript>",
        u"version"_s, u"input"_s);
    row("after malformed markup",
        "<div <p \"x'><table><tr><td <<b></i></table></select><input id=version>", u"version"_s,
        u"input"_s);
    // Code recursing once per level, in the parse, the search or the teardown, would need 10000
    // frames here.
    row("deep inside 10000 nested divs", nested("<div>", 10000, "<input id=version>"), u"version"_s,
        u"input"_s);
    // The zero byte is appended as a char because a C string would end at it. What follows must
    // still be parsed.
    row("after a NUL byte", QByteArray("<p>a") + '\0' + "b</p><input id=version>", u"version"_s,
        u"input"_s);
    row("empty name", "<input id=''>", QString(), QString());
}

void TestHtmlDocument::lookup()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, name);
    QFETCH(QString, expectedTag);

    const std::unique_ptr<HtmlDocument> document = web::parseHtml(page);
    QVERIFY(document);
    // A null element stands for the empty expected tag. The tag name is read while the document
    // still owns the element.
    const HtmlElement* element = document->All().Item(name);
    QCOMPARE(element ? element->TagName() : QString(), expectedTag);
}

void TestHtmlDocument::decoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    // The parse reads the page through the decoder, whose own table is in
    // tst_encoding: these only show that the page and its type reach it.
    const QString euro = u"\u20AC"_s;
    // 0x80 is the euro sign in windows-1252 and no valid text in UTF-8, so the value shows which
    // decoder ran.
    const QByteArray input = "<input id=v value='\x80'>";
    const QByteArray utf8Input = u"<input id=v value='\u20AC'>"_s.toUtf8();

    QTest::newRow("windows-1252 by default") << input << QByteArray("text/html") << euro;
    QTest::newRow("HTTP charset beats meta") << "<meta charset=windows-1252>" + utf8Input
                                             << QByteArray("text/html; charset=utf-8") << euro;
    QTest::newRow("meta charset") << "<meta charset='utf-8'>" + utf8Input << QByteArray() << euro;
    QTest::newRow("UTF-16LE byte order mark")
        << "\xFF\xFE" + support::utf16(u"<input id=v value='\u20AC'>", true)
        << QByteArray("text/html; charset=windows-1252") << euro;
}

void TestHtmlDocument::decoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QCOMPARE(shown(valueOf(page, u"v"_s, contentType)), shown(expected));
}

void TestHtmlDocument::refusesPagesThatOutgrowTheParserLimit()
{
    // Distinct formatting elements left open are recreated for every text in
    // a fresh block: a few kilobytes make the tree grow quadratically.
    QByteArray page = "<p>";
    // Each tag carries its own attribute because the parser keeps at most three identical
    // formatting elements open for recreation; 300 equal ones would not make the tree grow.
    for (int i = 0; i < 300; ++i)
        page += "<b a" + QByteArray::number(i) + '>';
    // Every x recreates all 300 b elements in its div: 300 * 300 = 90000 elements from a page of
    // about 6 KB.
    page += QByteArray("<div>x</div>").repeated(300) + "<input id=v value=1>";

    // The fourth argument is the limit in bytes. 8 MiB leaves about 93 bytes for each of the 90000
    // elements; parsing the same page under 512 MiB shows that the limit, not the markup, causes
    // the refusal.
    QVERIFY(!web::parseHtml(page, {}, nullptr, 8 * 1024 * 1024));
    QVERIFY(web::parseHtml(page, {}, nullptr, 512 * 1024 * 1024));
}

void TestHtmlDocument::cancelledParseGivesNoDocument()
{
    // The flag is already set when the parse starts, so the outcome does not depend on timing.
    const std::atomic<bool> cancel{true};
    QVERIFY(!web::parseHtml("<input id=v>", {}, &cancel));
}

QTEST_GUILESS_MAIN(TestHtmlDocument)
#include "tst_document.moc"
