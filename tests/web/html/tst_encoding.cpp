// How a page's bytes become the text the parser reads: where the encoding
// comes from, the labels browsers know, and what each encoding makes of its
// bytes, undecodable ones included. The expected texts follow WHATWG's
// Encoding Standard and its indexes, as browsers decode.
#include <QTest>

#include "web/html/encoding.h"
#include "web/html/parser.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the decoder and the page parser over tables of byte strings and compares what comes out.
// The first pair of functions checks the decoded text, the second the encoding that was chosen and
// where it came from, the third the outcome when the declaring tag lies too deep for the prescan
// and the page has to be parsed to find it. A _data function declares typed columns and fills in
// rows. Qt Test then calls its partner once per row, which fetches the columns by the same names
// and types. The small helpers build pages and header values that a plain string literal cannot
// express well.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray result;
    for (const unsigned char value : values)
        result += static_cast<char>(value);
    return result;
}

// Splits each UTF-16 code unit into two bytes, so U+20AC becomes AC 20 in little-endian order and
// 20 AC in big-endian. It writes no byte order mark; rows that test one put it in front
// themselves.
QByteArray utf16(QStringView text, bool littleEndian)
{
    QByteArray result;
    for (const QChar c : text) {
        const auto unit = c.unicode();
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        result += littleEndian ? low : high;
        result += littleEndian ? high : low;
    }
    return result;
}

// Leaves the label unquoted and unchanged. Rows about quotes or surrounding whitespace spell out
// the header value instead.
QByteArray charset(const char* label)
{
    return "text/html; charset=" + QByteArray(label);
}

} // namespace

// Qt Test finds tests among the private slots and ties decoding to decoding_data by name alone, so
// both halves of a pair must be renamed together.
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
    // The values streamed into a row must follow the order and types of these columns; Qt Test
    // checks that only at run time.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    // A literal passed as the page turns into a QByteArray that ends at its first NUL, so pages
    // containing a zero byte have to come from bytes() or utf16().
    const auto row = [](const char* name, const QByteArray& page, const QByteArray& contentType,
                        const QString& expected) {
        QTest::newRow(name) << page << contentType << expected;
    };
    // The euro sign exposes a wrong choice of encoding. Byte 80 is the euro in windows-1252 but a
    // stray continuation byte in UTF-8, giving U+FFFD, while the UTF-8 form E2 82 AC read as
    // windows-1252 gives three characters.
    const QByteArray euroIn1252 = "<input value='\x80'>";
    const QByteArray euroInUtf8 = u"<input value='\u20AC'>"_s.toUtf8();
    const QString euroText = u"<input value='\u20AC'>"_s;

    // Where the encoding comes from: byte order mark, HTTP, <meta>, default.
    row("windows-1252 by default", euroIn1252, "text/html", euroText);
    // In ISO-8859-1 proper, byte 80 is a control character; getting the euro shows that the label
    // selects windows-1252.
    row("latin1 label means windows-1252", euroIn1252, charset("ISO-8859-1"), euroText);
    row("ascii label means windows-1252", euroIn1252, charset("us-ascii"), euroText);
    row("UTF-8 from the HTTP charset", euroInUtf8, "text/html; charset=\"utf-8\"", euroText);
    // The space and the tab sit inside the quotes, so they survive the header's own parsing and
    // must be trimmed when the label is looked up.
    row("HTTP label is trimmed and case-blind", euroInUtf8, "text/html; charset=\" UTF-8\t\"",
        euroText);
    row("HTTP charset beats meta", "<meta charset=utf-8>" + euroIn1252,
        "text/html;charset=windows-1252", "<meta charset=utf-8>" + euroText);
    // The expected text has no U+FEFF: the mark selects the encoding and is then dropped.
    row("UTF-8 byte order mark beats the HTTP charset", "\xEF\xBB\xBF" + euroInUtf8,
        charset("windows-1252"), euroText);
    row("UTF-16LE byte order mark beats HTTP and meta",
        "\xFF\xFE" + utf16(u"<meta charset=windows-1252>\u20AC", true), charset("windows-1252"),
        u"<meta charset=windows-1252>\u20AC"_s);
    row("UTF-16BE byte order mark", "\xFE\xFF" + utf16(u"\u20AC", false), QByteArray(),
        u"\u20AC"_s);
    row("unknown HTTP charset falls back to meta", "<meta charset=utf-8>" + euroInUtf8,
        charset("bogus"), "<meta charset=utf-8>" + euroText);
    // Read as EBCDIC, these bytes would be other characters altogether. The label is not one
    // browsers know, so the header counts as naming nothing.
    row("ASCII page served as ibm037 stays ASCII", "<p id=v>101</p>", charset("ibm037"),
        u"<p id=v>101</p>"_s);
    for (const char* label : {"ibm037", "cp037", "ebcdic-cp-us", "utf-32", "utf-7", "x-foo"}) {
        QTest::addRow("unknown HTTP label %s falls back to the default", label)
            << euroIn1252 << charset(label) << euroText;
        // Two tags in a row show that the search goes on after a label it does not know: only the
        // second tag can make the euro come out right.
        QTest::addRow("unknown meta label %s is skipped", label)
            << "<meta charset=" + QByteArray(label) + "><meta charset=utf-8>" + euroInUtf8
            << QByteArray()
            << u"<meta charset="_s + QLatin1StringView(label) + u"><meta charset=utf-8>"_s +
                   euroText;
    }
    row("unknown meta label leaves the default", "<meta charset=utf-32>" + euroIn1252, QByteArray(),
        "<meta charset=utf-32>" + euroText);

    // The prescan of the first 1024 bytes.
    row("meta charset", "<meta charset='utf-8'>" + euroInUtf8, QByteArray(),
        "<meta charset='utf-8'>" + euroText);
    row("meta http-equiv content",
        "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>" + euroInUtf8,
        QByteArray(),
        "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>" + euroText);
    row("meta content without http-equiv is ignored",
        "<meta content='text/html; charset=utf-8'>" + euroIn1252, QByteArray(),
        "<meta content='text/html; charset=utf-8'>" + euroText);
    // The prescan must step over comments as a whole, or it would take the tag inside for a
    // declaration and turn byte 80 into U+FFFD.
    row("meta inside a comment is ignored", "<!-- <meta charset=utf-8> -->" + euroIn1252,
        QByteArray(), "<!-- <meta charset=utf-8> -->" + euroText);
    // Exactly 1024 spaces put the tag's first byte just outside the prescanned range. Decoding
    // alone therefore stays with the default; the lateMeta rows cover what the parser does with
    // such a tag.
    row("meta beyond 1024 bytes is left to the parser",
        QByteArray(1024, ' ') + "<meta charset=utf-8>" + euroIn1252, QByteArray(),
        QString(1024, u' ') + "<meta charset=utf-8>" + euroText);
    // A tag that could be read byte by byte as ASCII cannot be in a UTF-16 page, so the label is
    // taken to mean UTF-8.
    row("meta utf-16 means UTF-8", "<meta charset=utf-16>" + euroInUtf8, QByteArray(),
        "<meta charset=utf-16>" + euroText);
    row("meta utf-16be means UTF-8", "<meta charset=utf-16be>" + euroInUtf8, QByteArray(),
        "<meta charset=utf-16be>" + euroText);
    row("meta x-user-defined means windows-1252", "<meta charset=x-user-defined>" + euroIn1252,
        QByteArray(), "<meta charset=x-user-defined>" + euroText);
    // The whole page, tag included, collapses into a single U+FFFD, because the replacement
    // encoding decodes none of its input.
    row("meta replacement label", "<meta charset=hz-gb-2312>abc", QByteArray(), u"\uFFFD"_s);
    // Unlike <meta>, HTTP may name UTF-16 and x-user-defined.
    row("HTTP utf-16 is UTF-16LE", utf16(u"a\u20AC", true), charset("utf-16"), u"a\u20AC"_s);
    // Bytes from 80 up map to U+F780 plus their distance from 80, so FF ends at U+F7FF, and ASCII
    // stays as it is.
    row("HTTP x-user-defined", "a\x80\xFF", charset("x-user-defined"), u"a\uF780\uF7FF"_s);

    // Each encoding once, through one of its labels.
    row("UTF-8", "\xE2\x82\xAC\xF0\x9F\x98\x80", charset("unicode11utf8"), u"\u20AC\U0001F600"_s);
    // The three control bytes at the end must come through unchanged and not trade places.
    row("IBM866", "\x80\xFF\x1A\x1C\x7F", charset("866"), u"\u0410\u00A0\x1A\x1C\x7F"_s);
    row("ISO-8859-2", "\xA1\xB1", charset("latin2"), u"\u0104\u0105"_s);
    // A5 has no character in ISO-8859-3 and becomes U+FFFD; several rows below pair an assigned
    // byte with an unassigned one in the same way.
    row("ISO-8859-3", "\xA1\xA5", charset("l3"), u"\u0126\uFFFD"_s);
    row("ISO-8859-4", "\xA1\xA2", charset("iso-ir-110"), u"\u0104\u0138"_s);
    row("ISO-8859-5", "\xB0", charset("cyrillic"), u"\u0410"_s);
    row("ISO-8859-6", "\xC7\xA1", charset("arabic"), u"\u0627\uFFFD"_s);
    row("ISO-8859-7", "\xA4\xC1", charset("greek"), u"\u20AC\u0391"_s);
    row("ISO-8859-8", "\xE0\xFD", charset("hebrew"), u"\u05D0\u200E"_s);
    row("ISO-8859-8-I", "\xE0\xFD", charset("logical"), u"\u05D0\u200E"_s);
    row("ISO-8859-10", "\xA1\xA2", charset("latin6"), u"\u0104\u0112"_s);
    row("ISO-8859-13", "\xA1", charset("iso885913"), u"\u201D"_s);
    row("ISO-8859-14", "\xA1", charset("iso8859-14"), u"\u1E02"_s);
    row("ISO-8859-15", "\xA4", charset("l9"), u"\u20AC"_s);
    row("ISO-8859-16", "\xA4\xAA\xFF", charset("iso-8859-16"), u"\u20AC\u0218\u00FF"_s);
    row("KOI8-R", "\xC1", charset("koi"), u"\u0430"_s);
    row("KOI8-U", "\xAE\xBE\xA4", charset("koi8-ru"), u"\u045E\u040E\u0454"_s);
    row("macintosh", "\x80", charset("mac"), u"\u00C4"_s);
    // Two kinds of gaps in one row: the unassigned DB becomes U+FFFD, while 81, in the range of
    // the C1 controls, becomes the control of the same value.
    row("windows-874", "\x80\xA1\xDB\x81", charset("tis-620"), u"\u20AC\u0E01\uFFFD\u0081"_s);
    row("windows-1250", "\x8A\x81", charset("x-cp1250"), u"\u0160\u0081"_s);
    row("windows-1251", "\xC6", charset("cp1251"), u"\u0416"_s);
    row("windows-1253", "\xC1\xAA", charset("windows-1253"), u"\u0391\uFFFD"_s);
    row("windows-1254", "\xD0", charset("latin5"), u"\u011E"_s);
    row("windows-1255", "\xE0\xCA", charset("cp1255"), u"\u05D0\u05BA"_s);
    row("windows-1256", "\xC7\x8A", charset("cp1256"), u"\u0627\u0679"_s);
    row("windows-1257", "\xC0", charset("cp1257"), u"\u0104"_s);
    row("windows-1258", "\xC3", charset("cp1258"), u"\u0102"_s);
    row("x-mac-cyrillic", "\x80", charset("x-mac-ukrainian"), u"\u0410"_s);
    // Seven bytes give four characters: two ordinary pairs, the single byte 80 for the euro, and
    // A3 A0, which maps to the ideographic space.
    row("GBK", "\xD6\xD0\xCE\xC4\x80\xA3\xA0", charset("gb2312"), u"\u4E2D\u6587\u20AC\u3000"_s);
    // A sequence's number is its four bytes, less 81, 30, 81 and 30, weighted by 12600, 1260, 10
    // and 1. The first is 0, for U+0080. The second is 37800 + 1260 + 350 + 9 = 39419, the last
    // one in the basic plane. The third is 15 * 12600 = 189000, where U+10000 starts.
    row("gb18030 four-byte sequences", "\x81\x30\x81\x30\x84\x31\xA4\x39\x90\x30\x81\x30",
        charset("gb18030"), u"\u0080\uFFFF\U00010000"_s);
    // The last pair ends in 40, an ASCII byte, yet is consumed whole because the pair is assigned.
    // Compare the unassigned pair near the end of this table.
    row("Big5", "\xA4\xA4\xA4\xE5\xA4\x40", charset("big5-hkscs"), u"\u4E2D\u6587\u4E00"_s);
    // Covers the three lengths: two-byte pairs, 8E before a half-width katakana, and 8F before a
    // three-byte character. The final 80 starts nothing and becomes U+FFFD.
    row("EUC-JP", "\xC6\xFC\xCB\xDC\x8E\xB1\x8F\xB0\xA1\x80", charset("x-euc-jp"),
        u"\u65E5\u672C\uFF71\u4E02\uFFFD"_s);
    // Escape sequences switch the state and produce no text. ESC $ B starts two-byte characters,
    // ESC ( B returns to ASCII for the space, and ESC ( J selects the Roman set, where the
    // backslash byte is the yen sign.
    row("ISO-2022-JP", "\x1B$BF|K\\\x1B(B \x1B(J\\", charset("csiso2022jp"),
        u"\u65E5\u672C \u00A5"_s);
    row("Shift_JIS", "\x93\xFA\x96\x7B\x81\x40\xB1\x80\x1A\x1C\x7F", charset("ms_kanji"),
        u"\u65E5\u672C\u3000\uFF71\u0080\x1A\x1C\x7F"_s);
    // 81 41 lies outside the original KS X 1001 area and must still decode. C9 A1 is an unassigned
    // pair whose second byte is not ASCII, so the pair yields one U+FFFD and nothing is read
    // again.
    row("EUC-KR", "\xC7\xD1\xB1\xDB\x81\x41\x80\xC9\xA1", charset("ks_c_5601-1987"),
        u"\uD55C\uAE00\uAC02\uFFFD\uFFFD"_s);
    row("replacement", "abc", charset("iso-2022-cn"), u"\uFFFD"_s);
    // An empty page has nothing to replace, so no U+FFFD may appear.
    row("replacement of nothing is nothing", QByteArray(), charset("iso-2022-kr"), QString());
    row("UTF-16BE", utf16(u"a\u20AC", false), charset("unicodefffe"), u"a\u20AC"_s);
    row("UTF-16LE", utf16(u"a\u20AC", true), charset("ucs-2"), u"a\u20AC"_s);
    row("x-user-defined", "\x7F\x80\xFF", charset("x-user-defined"), u"\x7F\uF780\uF7FF"_s);

    // windows-1252 fills all of 0x80-0x9F, the five unassigned bytes with
    // the C1 controls of the same value.
    QByteArray high;
    // One character is expected per byte, in byte order: 80 gives U+20AC at the front and 9F gives
    // U+0178 at the end.
    for (int b = 0x80; b < 0xA0; ++b)
        high += static_cast<char>(b);
    row("windows-1252 0x80-0x9F", high, QByteArray(),
        u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D"
        u"\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
        u"\u0153\u009D\u017E\u0178"_s);

    // Malformed UTF-8: one U+FFFD for each maximal subpart.
    const QByteArray utf8 = charset("utf-8");
    // The letter is appended separately because a hex escape in a literal takes in every hex digit
    // after it, and b is one. E2 82 is a valid beginning, so the two bytes share one U+FFFD.
    row("UTF-8 truncated sequence between letters", QByteArray("a\xE2\x82") + 'b', utf8,
        u"a\uFFFDb"_s);
    row("UTF-8 truncated four-byte sequence", "\xF0\x9F\x98", utf8, u"\uFFFD"_s);
    // After ED only 80 to 9F may follow, which keeps surrogates out. A0 therefore ends the
    // sequence at once, and the three bytes fail one by one.
    row("UTF-8 encoded surrogate", "\xED\xA0\x80", utf8, u"\uFFFD\uFFFD\uFFFD"_s);
    row("UTF-8 overlong NUL", bytes({0xC0, 0x80}), utf8, u"\uFFFD\uFFFD"_s);
    row("UTF-8 overlong slash", "\xE0\x80\xAF", utf8, u"\uFFFD\uFFFD\uFFFD"_s);
    // F0 must be followed by 90 or more, since smaller values would fit in three bytes. So the
    // lead byte fails alone, and the three continuation bytes after it do too.
    row("UTF-8 overlong four bytes", "\xF0\x80\x80\x80", utf8, u"\uFFFD\uFFFD\uFFFD\uFFFD"_s);
    // F4 allows a second byte up to 8F, which ends at U+10FFFF; 90 is the first value beyond.
    row("UTF-8 beyond U+10FFFF", "\xF4\x90\x80\x80", utf8, u"\uFFFD\uFFFD\uFFFD\uFFFD"_s);
    row("UTF-8 truncated at the end", "ab\xE2\x82", utf8, u"ab\uFFFD"_s);
    row("UTF-8 lone continuation bytes", "\x80\xBF", utf8, u"\uFFFD\uFFFD"_s);
    row("UTF-8 byte that never occurs, charset from meta",
        QByteArray("<meta charset=utf-8>a\xFF") + 'b', QByteArray(),
        u"<meta charset=utf-8>a\uFFFDb"_s);
    // The second E2 cannot continue the first sequence, but it must not be swallowed with it, or
    // the euro would be lost.
    row("UTF-8 sequence cut by the next one", "\xE2\x82\xE2\x82\xAC", utf8, u"\uFFFD\u20AC"_s);

    // UTF-16: a lone surrogate or an odd last byte is one U+FFFD.
    row("UTF-16LE lone high surrogate", "\xFF\xFE" + bytes({0x00, 0xD8, 'a', 0x00}), QByteArray(),
        u"\uFFFDa"_s);
    row("UTF-16LE lone low surrogate", "\xFF\xFE" + bytes({0x00, 0xDC, 'a', 0x00}), QByteArray(),
        u"\uFFFDa"_s);
    row("UTF-16LE high surrogate at the end", "\xFF\xFE" + bytes({'a', 0x00, 0x00, 0xD8}),
        QByteArray(), u"a\uFFFD"_s);
    // The first D83D has no partner, but the second must still be free to pair with DE00: 10000 +
    // (3D << 10) + 200 = 1F600 in hex.
    row("UTF-16LE high surrogate before a pair",
        "\xFF\xFE" + bytes({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}), QByteArray(),
        u"\uFFFD\U0001F600"_s);
    row("UTF-16LE odd length", "\xFF\xFE" + bytes({'a', 0x00, 'b'}), QByteArray(), u"a\uFFFD"_s);
    // The pending surrogate and the half unit after it are reported together as one U+FFFD when
    // the input ends.
    row("UTF-16LE high surrogate and an odd byte", "\xFF\xFE" + bytes({0x3D, 0xD8, 0x00}),
        QByteArray(), u"\uFFFD"_s);
    row("UTF-16BE pair", "\xFE\xFF" + bytes({0xD8, 0x3D, 0xDE, 0x00}), QByteArray(),
        u"\U0001F600"_s);

    // In the multi-byte encodings an ASCII byte after an undecodable lead
    // byte is read again on its own, so a version number keeps its digits.
    row("gb18030 stray lead byte before digits", QByteArray("\x81") + "101", charset("gbk"),
        u"\uFFFD101"_s);
    // This sequence's number is 98 * 12600 + 2 * 1260 + 25 * 10 + 6 = 1237576, one more than that
    // of U+10FFFF.
    row("gb18030 four-byte sequence beyond Unicode", "\xE3\x32\x9A\x36", charset("gb18030"),
        u"\uFFFD"_s);
    // At the end of the input the unfinished sequence is one error, and its 30 does not come back
    // as the digit 0.
    row("gb18030 cut after two bytes", "ab\x81\x30", charset("gb18030"), u"ab\uFFFD"_s);
    row("gb18030 truncated four-byte sequence", "\x81\x30\x81", charset("gb18030"), u"\uFFFD"_s);
    // 42 is a possible second byte here, but the pair has no character, so the letter B must
    // survive.
    row("Big5 unassigned pair ending in a letter", "\x89\x42", charset("big5"), u"\uFFFDB"_s);
    row("EUC-KR unassigned pair ending in a letter", "\xC6\x53", charset("euc-kr"), u"\uFFFDS"_s);
    row("Shift_JIS unassigned pair ending in a letter", "\x82\x41", charset("shift_jis"),
        u"\uFFFDA"_s);
    row("Shift_JIS lead byte before DEL", "\x81\x7F", charset("sjis"), u"\uFFFD\x7F"_s);
    row("EUC-JP lead byte before a letter", "\xA1\x41", charset("euc-jp"), u"\uFFFDA"_s);
}

void TestEncoding::decoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    // The decoder returns UTF-8 whatever the page was in, so the expected text is converted too
    // and the comparison is made on bytes.
    QCOMPARE(web::decodeHtmlToUtf8(page, contentType), expected.toUtf8());
}

// Which encoding the decoding settles on, and why.
void TestEncoding::chosen_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<web::EncodingSource>("source");

    using Source = web::EncodingSource;
    // The tag names an encoding that no header in this table names, so the result shows which
    // declaration won.
    const QByteArray meta = "<meta charset=koi8-r>";
    QTest::newRow("byte order mark")
        << "\xEF\xBB\xBF" + meta << charset("gbk") << QByteArray("UTF-8") << Source::byteOrderMark;
    QTest::newRow("HTTP") << meta << charset("gbk") << QByteArray("GBK") << Source::httpHeader;
    // Of several comma-separated types the last valid one counts, here text/html with latin2,
    // whose proper name is ISO-8859-2.
    QTest::newRow("HTTP, the charset of the type that counts")
        << meta << QByteArray("text/plain;charset=gbk, text/html;charset=latin2")
        << QByteArray("ISO-8859-2") << Source::httpHeader;
    // The last entry has no charset of its own and inherits gbk, because the type is still
    // text/html. In the next row the type changes and the inherited charset is dropped, which
    // leaves the choice to the tag.
    QTest::newRow("HTTP, an earlier field's charset for the same type")
        << meta << QByteArray("text/html;charset=gbk, text/html") << QByteArray("GBK")
        << Source::httpHeader;
    QTest::newRow("HTTP, no charset once the type changes")
        << meta << QByteArray("text/html;charset=gbk, text/plain") << QByteArray("KOI8-R")
        << Source::prescan;
    // The value starts with a space, not a quote, so it is read unquoted up to the semicolon. The
    // DEL in it makes it invalid, and the parameter is dropped as if absent, leaving room for the
    // second charset.
    QTest::newRow("HTTP, an invalid charset value passed over for a later one")
        << meta << QByteArray("text/html;charset= \"\x7F;charset=gbk") << QByteArray("GBK")
        << Source::httpHeader;
    // The form feed is not skipped but stays in the parameter's name, so no parameter called
    // charset exists.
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
    // Encodings are compared by their proper names, not by the labels a page or header used.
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
    // Longer than the 1024 bytes the prescan covers, so whatever follows can only be found by
    // parsing.
    const QByteArray far(1100, ' ');
    const QByteArray euro = "<input id=v value='\xE2\x82\xAC'>"; // in UTF-8
    const QString inUtf8 = u"\u20AC"_s;
    // The UTF-8 bytes E2 82 AC as windows-1252 reads them. The element's value thus tells whether
    // the page was really read again, apart from what the result reports.
    const QString in1252 = u"\u00E2\u201A\u00AC"_s;

    QTest::newRow("after 1024 bytes") << far + "<meta charset=utf-8>" + euro << QByteArray()
                                      << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    QTest::newRow("http-equiv after 1024 bytes")
        << far + "<meta http-equiv=content-type content='text/html;charset=utf-8'>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // The value stands before the tag, so it comes out right only if the page is read again from
    // its beginning.
    QTest::newRow("after the element it changes")
        << far + euro + "<meta charset=utf-8>" << QByteArray() << QByteArray("UTF-8")
        << Source::lateMeta << inUtf8;
    QTest::newRow("in the body, after a comment the prescan cannot close")
        << "<!--" + far + "--><body>" + euro + "<meta charset=utf-8>" << QByteArray()
        << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    QTest::newRow("the first declaring one counts")
        << far + "<meta charset=bogus><meta charset=utf-8><meta charset=koi8-r>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // The second tag sits directly in the table structure, where the parser moves it out in front
    // of the table. It then comes first in the tree though it is second in the page, and page
    // order must win.
    QTest::newRow("the first in the page, not in the tree")
        << "<table>" + far + "<td><meta charset=utf-8></td><meta charset=koi8-r></table>" + euro
        << QByteArray() << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // latin1 means windows-1252, the encoding already in use. There is nothing to read again, the
    // source stays the default, and the later utf-8 tag no longer counts.
    QTest::newRow("one naming the default ends the guessing")
        << far + "<meta charset=latin1><meta charset=utf-8>" + euro << QByteArray()
        << QByteArray("windows-1252") << Source::defaultEncoding << in1252;
    QTest::newRow("utf-16 means UTF-8") << far + "<meta charset=utf-16le>" + euro << QByteArray()
                                        << QByteArray("UTF-8") << Source::lateMeta << inUtf8;
    // A script's content is plain text to the parser, so no element arises from it that could
    // declare anything.
    QTest::newRow("inside a script it is text")
        << far + "<script><meta charset=utf-8></script>" + euro << QByteArray()
        << QByteArray("windows-1252") << Source::defaultEncoding << in1252;
    QTest::newRow("never over the header")
        << far + "<meta charset=utf-8>" + euro << charset("windows-1252")
        << QByteArray("windows-1252") << Source::httpHeader << in1252;
    QTest::newRow("never over a byte order mark")
        << "\xEF\xBB\xBF" + far + "<meta charset=windows-1252>" + euro << QByteArray()
        << QByteArray("UTF-8") << Source::byteOrderMark << inUtf8;
    // An encoding found by the prescan is settled even though it equals the default; only the
    // reported source tells the two apart.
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
    // Checked before the document is used below, since a failed comparison leaves the function.
    QCOMPARE(result.outcome, web::ParseOutcome::parsed);
    QCOMPARE(result.encoding, encoding);
    QCOMPARE(result.encodingSource, source);
    const web::HtmlElement* element = result.document->All().Item(u"v"_s);
    // Leaves the function when the element is missing, so the next line never dereferences null.
    QVERIFY(element);
    QCOMPARE(element->Value(), value);
}

QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
