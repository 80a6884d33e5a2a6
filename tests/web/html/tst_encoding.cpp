// How a page's bytes become the text the parser reads: where the encoding
// comes from, the labels browsers know, and what each encoding makes of its
// bytes, undecodable ones included. The update check reads a number, so what
// a row checks is the text that can make one: ASCII, which every encoding
// but UTF-16 and replacement keeps as written, and where something else
// stands. Which character that is, ICU's converters decide.
#include <QTest>

#include "encoded.h"
#include "web/html/encoding.h"
#include "web/html/parser.h"

using namespace Qt::Literals::StringLiterals;
using support::utf16;

namespace {

// Runs byte strings through the decoder alone and through the whole parse, checking both the
// resulting text and what named the encoding. The decoding table compares text reduced by
// asRead(), the chosen table the name and source that decodeHtml() reports, and the lateMeta table
// parses whole pages, since only the tree shows a declaration beyond the prescan. Pages are built
// from byte lists where a literal would not do: a zero byte would end it, and a hex escape would
// swallow a digit after it.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray result;
    for (const unsigned char value : values)
        result += static_cast<char>(value);
    return result;
}

// The label goes in unquoted and unchanged; rows about quoting or blanks write out the whole
// header value themselves.
QByteArray charset(const char* label)
{
    return "text/html; charset=" + QByteArray(label);
}

// The text as far as a number in it can tell: ASCII's printable characters
// and blanks as they are, every run of other characters as one '~'.
QString asRead(const QByteArray& utf8)
{
    // A tilde in the page itself would look like the marker for a run, so no page here may contain
    // one. Controls such as NUL count as other characters too.
    QString result;
    bool inRun = false;
    for (const QChar c : QString::fromUtf8(utf8)) {
        // The loop sees UTF-16 units, so a surrogate pair is two of them; both fall into one run
        // and give a single '~'.
        const char16_t u = c.unicode();
        const bool text =
            (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\n' || u == '\f' || u == '\r';
        if (text)
            result += c;
        else if (!inRun)
            result += u'~';
        inRun = !text;
    }
    return result;
}

// Every byte from 0x80 to 0xFF, in order.
QByteArray highBytes()
{
    QByteArray result;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int b = 0x80; b <= 0xFF; ++b)
        result += static_cast<char>(b);
    return result;
}

} // namespace

// Three tables, each with its own columns: the decoded text, the choice of encoding, and the
// second reading that a late meta element causes.
class TestEncoding final : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void chosen_data();
    void chosen();
    void lateMeta_data();
    void lateMeta();
};

void TestEncoding::decoding_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text"); // as asRead() shows it

    const auto row = [](const char* name, const QByteArray& contentType, const QByteArray& page,
                        const QString& text) {
        QTest::newRow(name) << contentType << page << text;
    };

    // Where the encoding comes from: byte order mark, HTTP, <meta>, default.
    // Read as UTF-16, a page of ASCII bytes is no ASCII at all.
    const QByteArray ascii = "<p id=version>1.5</p>";
    const QString asciiText = QString::fromLatin1(ascii);
    row("windows-1252 by default", "text/html", ascii, asciiText);
    // The plain label utf-16 means little-endian, which is what true asks of utf16(); false gives
    // big-endian.
    row("UTF-16 from the HTTP charset", charset("utf-16"), utf16(u"<p>1.5</p>", true),
        u"<p>1.5</p>"_s);
    row("HTTP label is trimmed and case-blind", "text/html; charset=\" UTF-16\t\"",
        utf16(u"1.5", true), u"1.5"_s);
    // A vertical tab is not trimmed, so the label is unknown and windows-1252 applies. The page's
    // two bytes, '1' and zero, are then read singly and give "1~".
    row("HTTP label trimmed of ASCII blanks only", "text/html; charset=\"\vutf-16\"",
        utf16(u"1", true), u"1~"_s);
    // Read in pairs, the 20 ASCII bytes become 10 units with a high byte of at least 0x20, so none
    // is ASCII and the page is one '~'.
    row("HTTP charset beats meta", charset("utf-16le"), "<meta charset=utf-8>", u"~"_s);
    row("UTF-8 byte order mark beats the HTTP charset", charset("utf-16"), "\xEF\xBB\xBF" + ascii,
        asciiText);
    row("UTF-16LE byte order mark beats HTTP and meta", charset("windows-1252"),
        "\xFF\xFE" + utf16(u"<meta charset=windows-1252>1.5", true),
        u"<meta charset=windows-1252>1.5"_s);
    row("UTF-16BE byte order mark", QByteArray(), "\xFE\xFF" + utf16(u"1.5", false), u"1.5"_s);
    row("a byte order mark is no text", QByteArray(), bytes({0xEF, 0xBB, 0xBF, '1'}), u"1"_s);
    // The label hz-gb-2312 belongs to the replacement encoding, which turns a non-empty page into
    // a single error character. A lone '~' therefore proves that the meta element was obeyed;
    // ignoring it would leave the ASCII readable. The iso-2022-cn and iso-2022-kr rows work the
    // same way.
    row("unknown HTTP charset falls back to meta", charset("bogus"),
        "<meta charset=hz-gb-2312>" + ascii, u"~"_s);
    row("ASCII page served as ibm037 stays ASCII", charset("ibm037"), ascii, asciiText);
    // ICU has converters for several of these names, so a label handed straight to it would be
    // accepted. Browsers do not know them: from HTTP they lead on to the next source, in a meta
    // element the prescan moves on to the next one.
    for (const char* label : {"ibm037", "cp037", "ebcdic-cp-us", "utf-32", "utf-7", "x-foo"}) {
        QTest::addRow("unknown HTTP label %s falls back to the default", label)
            << charset(label) << QByteArray("1\x80") << u"1~"_s;
        QTest::addRow("unknown meta label %s is skipped", label)
            << QByteArray()
            << "<meta charset=" + QByteArray(label) + "><meta charset=iso-2022-kr>" + ascii
            << u"~"_s;
    }

    // The prescan of the first 1024 bytes.
    const QByteArray replaced = "<meta charset=hz-gb-2312>";
    row("meta charset", QByteArray(), "<meta charset='iso-2022-cn'>1", u"~"_s);
    row("meta http-equiv content", QByteArray(),
        "<meta http-equiv=Content-Type content='text/html; charset=iso-2022-cn'>1", u"~"_s);
    row("meta in upper case", QByteArray(),
        "<META HTTP-EQUIV=CONTENT-TYPE CONTENT='TEXT/HTML; CHARSET=ISO-2022-CN'>1", u"~"_s);
    row("meta content without http-equiv is ignored", QByteArray(),
        "<meta content='text/html; charset=iso-2022-cn'>1",
        u"<meta content='text/html; charset=iso-2022-cn'>1"_s);
    // The first of two equal attributes counts, so the page is UTF-8 and stays readable; taking
    // the second would leave only '~'.
    row("meta's second charset is ignored", QByteArray(),
        "<meta charset=utf-8 charset=iso-2022-cn>1",
        u"<meta charset=utf-8 charset=iso-2022-cn>1"_s);
    row("meta inside a comment is ignored", QByteArray(), "<!-- " + replaced + " -->1",
        "<!-- " + replaced + " -->1");
    // The blanks fill the prescan's window exactly, so the declaration starts just behind it. This
    // table only decodes and builds no tree, so nothing finds it and the text stays as written.
    row("meta beyond 1024 bytes is left to the parser", QByteArray(),
        QByteArray(1024, ' ') + replaced + '1', QString(1024, u' ') + replaced + '1');
    // A meta element found by reading single ASCII bytes cannot stand in a UTF-16 page, so the
    // label is taken as UTF-8. Obeying it literally would turn the whole page into '~'.
    row("meta utf-16 means UTF-8", QByteArray(), "<meta charset=utf-16>1\xC3\xA9",
        u"<meta charset=utf-16>1~"_s);
    row("meta utf-16be means UTF-8", QByteArray(), "<meta charset=utf-16be>1",
        u"<meta charset=utf-16be>1"_s);
    row("meta x-user-defined means windows-1252", QByteArray(),
        "<meta charset=x-user-defined>1\x80", u"<meta charset=x-user-defined>1~"_s);
    row("meta replacement label", QByteArray(), replaced + "abc", u"~"_s);

    // Unlike <meta>, HTTP may name UTF-16 and x-user-defined.
    row("HTTP x-user-defined", charset("x-user-defined"), bytes({'1', 0x80, 0xFF, '2'}), u"1~2"_s);
    row("replacement", charset("iso-2022-cn"), "101", u"~"_s);
    // An empty page must not gain an error character.
    row("replacement of nothing is nothing", charset("iso-2022-kr"), QByteArray(), QString());
    row("UTF-16BE", charset("unicodefffe"), utf16(u"1.5", false), u"1.5"_s);
    row("UTF-16LE", charset("ucs-2"), utf16(u"1.5", true), u"1.5"_s);

    // Every encoding, through one of its labels, keeps ASCII as written and
    // reads no byte above it as ASCII.
    const QByteArray printable =
        " \t\n\f\r!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}";
    // The tilde is left out of the printable characters because asRead() uses it as its marker.
    const QString printableText = QString::fromLatin1(printable);
    // The expected single '~' requires that none of the 128 high bytes turns into ASCII. The
    // second printable run shows that a multi-byte decoder has not swallowed the blank after them
    // or stayed in another state.
    for (const char* label : {"unicode11utf8",   "866",      "latin2",         "l3",
                              "iso-ir-110",      "cyrillic", "arabic",         "greek",
                              "hebrew",          "logical",  "latin6",         "iso885913",
                              "iso8859-14",      "l9",       "iso-8859-16",    "koi",
                              "koi8-ru",         "mac",      "tis-620",        "x-cp1250",
                              "cp1251",          "latin1",   "windows-1253",   "latin5",
                              "cp1255",          "cp1256",   "cp1257",         "cp1258",
                              "x-mac-ukrainian", "gb2312",   "gb18030",        "big5-hkscs",
                              "x-euc-jp",        "ms_kanji", "ks_c_5601-1987", "x-user-defined"}) {
        QTest::addRow("%s keeps ASCII and reads every high byte as something else", label)
            << charset(label) << printable + highBytes() + printable
            << printableText + u'~' + printableText;
    }
    // ISO-2022-JP's high bytes are errors; ESC changes what the next bytes are.
    row("ISO-2022-JP keeps ASCII", charset("csiso2022jp"), printable + highBytes() + printable,
        printableText + u'~' + printableText);
    // ESC $ B starts two-byte characters, so F and | together are one character, though each is an
    // ASCII byte. ESC ( B switches back, and .5 is plain text again.
    row("ISO-2022-JP two-byte run and back", charset("iso-2022-jp"), "1\x1B$BF|\x1B(B.5",
        u"1~.5"_s);
    row("ISO-2022-JP escape to ASCII is no text", charset("iso-2022-jp"), "\x1B(B1.5", u"1.5"_s);

    // An undecodable sequence stays in the text, so that digits on either
    // side never join into another number.
    const QByteArray utf8 = charset("utf-8");
    // Dropping the cut sequence would join the digits into 12. The '2' is added separately because
    // it would otherwise extend the hex escape before it.
    row("UTF-8 truncated sequence between digits", utf8, QByteArray("1\xE2\x82") + '2', u"1~2"_s);
    // The unfinished sequence must be reported when the input ends, as no later byte exposes it.
    row("UTF-8 truncated at the end", utf8, "1\xE2\x82", u"1~"_s);
    row("UTF-8 encoded surrogate", utf8, "1\xED\xA0\x80", u"1~"_s);
    // Decoded without a length check, C0 B1 would be 0x31, the digit 1, and the text would read
    // 11. In the next row E0 80 AE would likewise be a point and make 1.5.
    row("UTF-8 overlong digit", utf8, bytes({'1', 0xC0, 0xB1}), u"1~"_s);
    row("UTF-8 overlong point", utf8, bytes({'1', 0xE0, 0x80, 0xAE, '5'}), u"1~5"_s);
    // These bytes would stand for U+110000, one past the last code point.
    row("UTF-8 beyond U+10FFFF", utf8, "\xF4\x90\x80\x80", u"~"_s);
    row("UTF-8 lone continuation bytes", utf8, bytes({'1', 0x80, 0xBF, '2'}), u"1~2"_s);
    row("UTF-8 sequence cut by an ASCII byte", utf8, bytes({0xE2, 0x82, '1'}), u"~1"_s);
    // The high surrogate D800 is followed by an ordinary unit; the error must cover the surrogate
    // alone and leave the 2.
    row("UTF-16LE lone high surrogate", charset("utf-16le"),
        bytes({'1', 0x00, 0x00, 0xD8, '2', 0x00}), u"1~2"_s);
    row("UTF-16LE lone low surrogate", charset("utf-16le"),
        bytes({'1', 0x00, 0x00, 0xDC, '2', 0x00}), u"1~2"_s);
    // One byte is left over after the first unit. It becomes an error, not the digit 2 it looks
    // like.
    row("UTF-16LE odd length", charset("utf-16le"), bytes({'1', 0x00, '2'}), u"1~"_s);
    // D83D and DE00 form one character, U+1F600, shown as a single '~'.
    row("UTF-16BE pair", charset("utf-16be"), bytes({0x00, '1', 0xD8, 0x3D, 0xDE, 0x00}), u"1~"_s);

    // In the multi-byte encodings an ASCII byte after an undecodable lead
    // byte is read again on its own, so a version number keeps its digits.
    row("gb18030 stray lead byte before digits", charset("gbk"), QByteArray("\x81") + "101",
        u"~101"_s);
    // 0x81 and a digit may open a four-byte character, so the decoder learns only at the letter
    // that it does not. It must then give back both the digit and the letter.
    row("gb18030 lead byte and a digit before a letter", charset("gb18030"),
        bytes({0x81, '1', 'a'}), u"~1a"_s);
    // The last code point, U+10FFFF, is E3 32 9A 35, so this sequence is one too far. It is an
    // error as a whole and its digit bytes do not reappear.
    row("gb18030 four bytes beyond Unicode", charset("gb18030"), "\xE3\x32\x9A\x36", u"~"_s);
    // Here the 0x30 bytes belong to a valid character, so no zeros may show up in the text.
    row("gb18030 four bytes take digits", charset("gb18030"), "1\x81\x30\x81\x30", u"1~"_s);
    row("gb18030 cut after two bytes", charset("gb18030"), "1\x81\x30", u"1~"_s);
    // The pair has a valid form but no character assigned. Its second byte is ASCII and is read
    // again, so only the lead byte is lost.
    row("Big5 unassigned pair ending in a letter", charset("big5"), "\x89\x42", u"~B"_s);
    row("Big5 lead byte before a digit", charset("big5"), bytes({0xA4, '1'}), u"~1"_s);
    row("EUC-KR unassigned pair ending in a letter", charset("euc-kr"), "\xC6\x53", u"~S"_s);
    row("EUC-KR lead byte before a digit", charset("euc-kr"), bytes({0xB0, '1'}), u"~1"_s);
    row("Shift_JIS unassigned pair ending in a letter", charset("shift_jis"), "\x82\x41", u"~A"_s);
    row("Shift_JIS lead byte before a digit", charset("sjis"), bytes({0x81, '1'}), u"~1"_s);
    row("EUC-JP lead byte before a letter", charset("euc-jp"), "\xA1\x41", u"~A"_s);
    // 0x8F announces a three-byte character. The digit cannot be its third byte and must survive
    // although two bytes came before it.
    row("EUC-JP three-byte lead before digits", charset("euc-jp"), bytes({0x8F, 0xB0, '1'}),
        u"~1"_s);
}

void TestEncoding::decoding()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    QCOMPARE(asRead(web::decodeHtmlToUtf8(page, contentType)), text);
}

void TestEncoding::chosen_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<web::EncodingSource>("source");

    using Source = web::EncodingSource;
    // Every row but the default one carries this declaration. A result other than KOI8-R thus
    // means that a stronger source won, and KOI8-R that the header yielded no charset.
    const QByteArray meta = "<meta charset=koi8-r>";
    QTest::newRow("byte order mark")
        << "\xEF\xBB\xBF" + meta << charset("gbk") << QByteArray("UTF-8") << Source::byteOrderMark;
    QTest::newRow("HTTP") << meta << charset("gbk") << QByteArray("GBK") << Source::httpHeader;
    // Several Content-Type fields arrive joined by commas, and the last type counts. Its own
    // charset, latin2, replaces the gbk of the type before.
    QTest::newRow("HTTP, the charset of the type that counts")
        << meta << QByteArray("text/plain;charset=gbk, text/html;charset=latin2")
        << QByteArray("ISO-8859-2") << Source::httpHeader;
    // The second field repeats the type without a charset, so gbk carries over; in the next row
    // the type differs and gbk is dropped.
    QTest::newRow("HTTP, an earlier field's charset for the same type")
        << meta << QByteArray("text/html;charset=gbk, text/html") << QByteArray("GBK")
        << Source::httpHeader;
    QTest::newRow("HTTP, no charset once the type changes")
        << meta << QByteArray("text/html;charset=gbk, text/plain") << QByteArray("KOI8-R")
        << Source::prescan;
    // The blank before the quote keeps it from opening a quoted string, so the value ends at the
    // semicolon. It is invalid because of the quote and the 0x7F, and the later charset is free to
    // count.
    QTest::newRow("HTTP, an invalid charset value passed over for a later one")
        << meta << QByteArray("text/html;charset= \"\x7F;charset=gbk") << QByteArray("GBK")
        << Source::httpHeader;
    // The form feed stays part of the parameter's name, which is then not charset.
    QTest::newRow("HTTP, form feed is no HTTP whitespace")
        << meta << QByteArray("text/html;\fcharset=gbk") << QByteArray("KOI8-R") << Source::prescan;
    QTest::newRow("prescan") << meta << QByteArray() << QByteArray("KOI8-R") << Source::prescan;
    QTest::newRow("default") << QByteArray("<p>") << QByteArray() << QByteArray("windows-1252")
                             << Source::defaultEncoding;
}

void TestEncoding::chosen()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, encoding);
    QFETCH(web::EncodingSource, source);
    const web::DecodedHtml decoded = web::decodeHtml(page, contentType);
    // The name compared is the encoding's canonical one, not the label: latin2 must come back as
    // ISO-8859-2.
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.source, source);
}

// A <meta> the prescan did not reach: the parser's tree finds it, and the
// page is read once more in its encoding when the first reading was a guess.
void TestEncoding::lateMeta_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<web::EncodingSource>("source");
    QTest::addColumn<QString>("value"); // of the element "v"

    using Source = web::EncodingSource;
    // 1100 blanks exceed the 1024 bytes of the prescan, so what follows them is left to the tree.
    const QByteArray far(1100, ' ');
    const QByteArray euro = "<input id=v value='\xE2\x82\xAC'>"; // in UTF-8
    const QString inUtf8 = u"\u20AC"_s;
    // The euro sign's UTF-8 bytes E2 82 AC read as three windows-1252 characters. The element's
    // value thus tells which reading built the returned tree.
    const QString in1252 = u"\u00E2\u201A\u00AC"_s;

    QTest::newRow("after 1024 bytes") << far + "<meta charset=utf-8>" + euro << QByteArray()
                                      << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    QTest::newRow("http-equiv after 1024 bytes")
        << far + "<meta http-equiv=content-type content='text/html;charset=utf-8'>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // The input has been parsed in the guessed encoding before the declaration turns up, so only a
    // new reading of the whole page can correct it.
    QTest::newRow("after the element it changes")
        << far + euro + "<meta charset=utf-8>" << QByteArray() << QByteArray("UTF-8")
        << Source::lateMeta << inUtf8;
    // The comment's end lies beyond the prescan's 1024 bytes, so the prescan gets no further than
    // the comment.
    QTest::newRow("in the body, after a comment the prescan cannot close")
        << "<!--" + far + "--><body>" + euro + "<meta charset=utf-8>" << QByteArray()
        << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    QTest::newRow("the first declaring one counts")
        << far + "<meta charset=bogus><meta charset=utf-8><meta charset=koi8-r>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // A meta element directly inside a table is moved in front of it, which puts koi8-r before
    // utf-8 in the tree. The search must follow the order of the page, where utf-8 comes first.
    QTest::newRow("the first in the page, not in the tree")
        << "<table>" + far + "<td><meta charset=utf-8></td><meta charset=koi8-r></table>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // latin1 is a label of windows-1252, the encoding already in use. No second reading is needed,
    // the source stays the default, and the later utf-8 no longer counts.
    QTest::newRow("one naming the default ends the guessing")
        << far + "<meta charset=latin1><meta charset=utf-8>" + euro << QByteArray()
        << QByteArray("windows-1252") << Source::defaultEncoding << in1252;
    // Only the late reading makes a number of this value: ESC ( B is no text.
    QTest::newRow("a number only in the encoding it names")
        << far + "<meta charset=iso-2022-jp><input id=v value='\x1B(B101'>" << QByteArray()
        << QByteArray("ISO-2022-JP") << Source::lateMeta << u"101"_s;
    QTest::newRow("utf-16 means UTF-8") << far + "<meta charset=utf-16le>" + euro << QByteArray()
                                        << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    QTest::newRow("inside a script it is text")
        << far + "<script><meta charset=utf-8></script>" + euro << QByteArray()
        << QByteArray("windows-1252") << Source::defaultEncoding << in1252;
    QTest::newRow("never over the header")
        << far + "<meta charset=utf-8>" + euro << charset("windows-1252")
        << QByteArray("windows-1252") << Source::httpHeader << in1252;
    QTest::newRow("never over a byte order mark")
        << "\xEF\xBB\xBF" + far + "<meta charset=windows-1252>" + euro << QByteArray()
        << QByteArray("UTF-8") << Source::byteOrderMark << inUtf8;
    // The first declaration lies within the prescan's reach, which settles the encoding; the late
    // one must not start another reading.
    QTest::newRow("never over the prescan")
        << "<meta charset=windows-1252>" + far + "<meta charset=utf-8>" + euro << QByteArray()
        << QByteArray("windows-1252") << Source::prescan << in1252;
}

void TestEncoding::lateMeta()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, encoding);
    QFETCH(web::EncodingSource, source);
    QFETCH(QString, value);
    const web::ParseResult result = web::parseHtmlPage(page, contentType);
    // QCOMPARE leaves the function when it fails, so checking the outcome first keeps a failed
    // parse from reaching result.document below.
    QCOMPARE(result.outcome, web::ParseOutcome::parsed);
    QCOMPARE(result.encoding, encoding);
    QCOMPARE(result.encodingSource, source);
    const web::HtmlElement* element = result.document->All().Item(u"v"_s);
    QVERIFY(element);
    QCOMPARE(element->Value(), value);
}

// No test needs a window, so the program runs without a GUI application and needs no display.
QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
