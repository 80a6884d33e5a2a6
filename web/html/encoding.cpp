#include "web/html/encoding.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <QList>
#include <QString>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "web/html/microsyntax.h"
#include "web/html/mimetype.h"

namespace web {

namespace {

enum class Method {
    icu,         // ICU's converter, byte stream to text
    userDefined, // x-user-defined: bytes above 0x7F go to U+F780 and up
    replacement, // all of it is one U+FFFD, as browsers read the ISO-2022 forms they refuse
};

// One of the encodings browsers know, with its labels as WHATWG's Encoding
// Standard lists them.
struct Encoding
{
    std::string_view labels; // lower case, separated by blanks
    Method method;
    const char* converter = nullptr;
    // In the multi-byte encodings an ASCII byte that ends an undecodable pair
    // is not part of it: it stands for itself, so that markup survives.
    bool asciiEndsError = false;
};

// Each ICU converter is the one that reads every byte sequence closest to
// WHATWG's index. Where the two still differ, each reads a character that no
// number, blank or markup is made of, one outside ASCII or a control: the
// update check reads the same either way, so ICU's reading stands.

constexpr Encoding utf8{"unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8",
                        Method::icu, "UTF-8"};
// ICU's IBM866 and Shift_JIS tables swap the controls 0x1A, 0x1C and 0x7F,
// as IBM's PC tables do.
constexpr Encoding ibm866{"866 cp866 csibm866 ibm866", Method::icu, "ibm-866_P100-1995"};
constexpr Encoding iso8859_2{"csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 "
                             "iso_8859-2:1987 l2 latin2",
                             Method::icu, "ibm-912_P100-1995"};
constexpr Encoding iso8859_3{"csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 "
                             "iso_8859-3:1988 l3 latin3",
                             Method::icu, "ibm-913_P100-2000"};
constexpr Encoding iso8859_4{"csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 "
                             "iso_8859-4:1988 l4 latin4",
                             Method::icu, "ibm-914_P100-1995"};
constexpr Encoding iso8859_5{"csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 "
                             "iso_8859-5 iso_8859-5:1988",
                             Method::icu, "ibm-915_P100-1995"};
constexpr Encoding iso8859_6{"arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 "
                             "iso-8859-6 iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 "
                             "iso_8859-6 iso_8859-6:1987",
                             Method::icu, "ibm-1089_P100-1995"};
// The 2003 edition, with the euro and drachma signs.
constexpr Encoding iso8859_7{"csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 "
                             "iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek",
                             Method::icu, "ibm-9005_X110-2007"};
// With the direction marks at 0xFD and 0xFE.
constexpr Encoding iso8859_8{"csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e "
                             "iso-ir-138 iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 visual",
                             Method::icu, "ibm-5012_P100-1999"};
// Logical order differs from visual only in display; the bytes read the same.
constexpr Encoding iso8859_8i{"csiso88598i iso-8859-8-i logical", Method::icu,
                              "ibm-5012_P100-1999"};
constexpr Encoding iso8859_10{"csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6",
                              Method::icu, "iso-8859_10-1998"};
constexpr Encoding iso8859_13{"iso-8859-13 iso8859-13 iso885913", Method::icu, "ibm-921_P100-1995"};
constexpr Encoding iso8859_14{"iso-8859-14 iso8859-14 iso885914", Method::icu, "iso-8859_14-1998"};
constexpr Encoding iso8859_15{"csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9",
                              Method::icu, "ibm-923_P100-1998"};
// Debian's ICU data has no ISO-8859-16 table; Latin-1 reads ASCII alike.
constexpr Encoding iso8859_16{"iso-8859-16", Method::icu, "ISO-8859-1"};
constexpr Encoding koi8r{"cskoi8r koi koi8 koi8-r koi8_r", Method::icu, "ibm-878_P100-1996"};
constexpr Encoding koi8u{"koi8-ru koi8-u", Method::icu, "ibm-1168_P100-2002"};
constexpr Encoding macintosh{"csmacintosh mac macintosh x-mac-roman", Method::icu,
                             "macos-0_2-10.2"};
constexpr Encoding windows874{"dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874",
                              Method::icu, "windows-874-2000"};
// ICU's windows-125x tables already give the unassigned bytes of 0x80-0x9F
// their C1 controls (0x81 is U+0081), as browsers do.
constexpr Encoding windows1250{"cp1250 windows-1250 x-cp1250", Method::icu, "ibm-5346_P100-1998"};
constexpr Encoding windows1251{"cp1251 windows-1251 x-cp1251", Method::icu, "ibm-5347_P100-1998"};
constexpr Encoding windows1252{"ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 "
                               "iso-ir-100 iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 "
                               "us-ascii windows-1252 x-cp1252",
                               Method::icu, "ibm-5348_P100-1997"};
constexpr Encoding windows1253{"cp1253 windows-1253 x-cp1253", Method::icu, "ibm-5349_P100-1998"};
constexpr Encoding windows1254{"cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 "
                               "iso_8859-9 iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254",
                               Method::icu, "ibm-5350_P100-1998"};
constexpr Encoding windows1255{"cp1255 windows-1255 x-cp1255", Method::icu, "ibm-9447_P100-2002"};
constexpr Encoding windows1256{"cp1256 windows-1256 x-cp1256", Method::icu, "ibm-9448_X100-2005"};
constexpr Encoding windows1257{"cp1257 windows-1257 x-cp1257", Method::icu, "ibm-9449_P100-2002"};
constexpr Encoding windows1258{"cp1258 windows-1258 x-cp1258", Method::icu, "ibm-5354_P100-1998"};
constexpr Encoding macCyrillic{"x-mac-cyrillic x-mac-ukrainian", Method::icu, "macos-7_3-10.2"};

// GBK decodes exactly as gb18030 does.
constexpr Encoding gbk{"chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 "
                       "x-gbk",
                       Method::icu, "gb18030", true};
constexpr Encoding gb18030{"gb18030", Method::icu, "gb18030", true};
// Big5 on the web is Big5-HKSCS, whose closest table in ICU is HKSCS:2008.
constexpr Encoding big5{"big5 big5-hkscs cn-big5 csbig5 x-x-big5", Method::icu,
                        "ibm-1375_P100-2008", true};
constexpr Encoding eucJp{"cseucpkdfmtjapanese euc-jp x-euc-jp", Method::icu, "euc-jp-2007", true};
// ICU's plain ISO-2022-JP (ASCII, JIS X 0201 Roman, JIS X 0208): a newline
// inside a two-byte run ends the run there, where browsers read it as an error.
constexpr Encoding iso2022Jp{"csiso2022jp iso-2022-jp", Method::icu,
                             "ISO_2022,locale=ja,version=0"};
// Windows-31J.
constexpr Encoding shiftJis{"csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis",
                            Method::icu, "ibm-943_P15A-2003", true};
// The web's EUC-KR is Windows' code page 949.
constexpr Encoding eucKr{"cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 "
                         "ks_c_5601-1989 ksc5601 ksc_5601 windows-949",
                         Method::icu, "windows-949-2000", true};

constexpr Encoding replacement{"csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr "
                               "replacement",
                               Method::replacement};
// ICU's UTF-16 converters turn a lone surrogate or an odd last byte into one
// U+FFFD, as browsers do.
constexpr Encoding utf16be{"unicodefffe utf-16be", Method::icu, "UTF-16BE"};
constexpr Encoding utf16le{"csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le",
                           Method::icu, "UTF-16LE"};
constexpr Encoding userDefined{"x-user-defined", Method::userDefined};

constexpr std::array encodings = {
    &utf8,        &ibm866,      &iso8859_2,   &iso8859_3,   &iso8859_4,   &iso8859_5,
    &iso8859_6,   &iso8859_7,   &iso8859_8,   &iso8859_8i,  &iso8859_10,  &iso8859_13,
    &iso8859_14,  &iso8859_15,  &iso8859_16,  &koi8r,       &koi8u,       &macintosh,
    &windows874,  &windows1250, &windows1251, &windows1252, &windows1253, &windows1254,
    &windows1255, &windows1256, &windows1257, &windows1258, &macCyrillic, &gbk,
    &gb18030,     &big5,        &eucJp,       &iso2022Jp,   &shiftJis,    &eucKr,
    &replacement, &utf16be,     &utf16le,     &userDefined,
};

// Each encoding's name in the Encoding Standard, which is also one of its labels.
struct NamedEncoding
{
    const Encoding* encoding;
    const char* name;
};

constexpr std::array names = {
    NamedEncoding{&utf8, "UTF-8"},
    NamedEncoding{&ibm866, "IBM866"},
    NamedEncoding{&iso8859_2, "ISO-8859-2"},
    NamedEncoding{&iso8859_3, "ISO-8859-3"},
    NamedEncoding{&iso8859_4, "ISO-8859-4"},
    NamedEncoding{&iso8859_5, "ISO-8859-5"},
    NamedEncoding{&iso8859_6, "ISO-8859-6"},
    NamedEncoding{&iso8859_7, "ISO-8859-7"},
    NamedEncoding{&iso8859_8, "ISO-8859-8"},
    NamedEncoding{&iso8859_8i, "ISO-8859-8-I"},
    NamedEncoding{&iso8859_10, "ISO-8859-10"},
    NamedEncoding{&iso8859_13, "ISO-8859-13"},
    NamedEncoding{&iso8859_14, "ISO-8859-14"},
    NamedEncoding{&iso8859_15, "ISO-8859-15"},
    NamedEncoding{&iso8859_16, "ISO-8859-16"},
    NamedEncoding{&koi8r, "KOI8-R"},
    NamedEncoding{&koi8u, "KOI8-U"},
    NamedEncoding{&macintosh, "macintosh"},
    NamedEncoding{&windows874, "windows-874"},
    NamedEncoding{&windows1250, "windows-1250"},
    NamedEncoding{&windows1251, "windows-1251"},
    NamedEncoding{&windows1252, "windows-1252"},
    NamedEncoding{&windows1253, "windows-1253"},
    NamedEncoding{&windows1254, "windows-1254"},
    NamedEncoding{&windows1255, "windows-1255"},
    NamedEncoding{&windows1256, "windows-1256"},
    NamedEncoding{&windows1257, "windows-1257"},
    NamedEncoding{&windows1258, "windows-1258"},
    NamedEncoding{&macCyrillic, "x-mac-cyrillic"},
    NamedEncoding{&gbk, "GBK"},
    NamedEncoding{&gb18030, "gb18030"},
    NamedEncoding{&big5, "Big5"},
    NamedEncoding{&eucJp, "EUC-JP"},
    NamedEncoding{&iso2022Jp, "ISO-2022-JP"},
    NamedEncoding{&shiftJis, "Shift_JIS"},
    NamedEncoding{&eucKr, "EUC-KR"},
    NamedEncoding{&replacement, "replacement"},
    NamedEncoding{&utf16be, "UTF-16BE"},
    NamedEncoding{&utf16le, "UTF-16LE"},
    NamedEncoding{&userDefined, "x-user-defined"},
};
static_assert(names.size() == encodings.size());

QByteArray nameOf(const Encoding& encoding)
{
    for (const NamedEncoding& named : names) {
        if (named.encoding == &encoding)
            return QByteArray(named.name);
    }
    return {};
}

bool isAsciiWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// WHATWG's "get an encoding": nullptr for a label no browser knows, which is
// then ignored, never handed to a converter that might know it otherwise.
const Encoding* encodingForLabel(QByteArrayView rawLabel)
{
    const QByteArray lowered = html::trimmed(rawLabel, isAsciiWhitespace).toByteArray().toLower();
    const std::string_view label(lowered.constData(), static_cast<std::size_t>(lowered.size()));
    if (label.empty())
        return nullptr;
    for (const Encoding* encoding : encodings) {
        std::string_view labels = encoding->labels;
        while (!labels.empty()) {
            const std::size_t blank = std::min(labels.find(' '), labels.size());
            if (labels.substr(0, blank) == label)
                return encoding;
            labels.remove_prefix(std::min(blank + 1, labels.size()));
        }
    }
    return nullptr;
}

const Encoding* encodingFromByteOrderMark(QByteArrayView page)
{
    if (page.startsWith("\xEF\xBB\xBF"))
        return &utf8;
    if (page.startsWith("\xFF\xFE"))
        return &utf16le;
    if (page.startsWith("\xFE\xFF"))
        return &utf16be;
    return nullptr;
}

// The charset of the MIME type that Fetch extracts from the header.
const Encoding* encodingFromContentType(QByteArrayView contentType)
{
    const std::optional<MimeType> mimeType = extractMimeType(contentType);
    if (!mimeType)
        return nullptr;
    const std::optional<QString> charset = mimeType->parameter(u"charset");
    return charset ? encodingForLabel(charset->toLatin1()) : nullptr;
}

// The charset named in a meta element's content attribute, as in
// "text/html; charset=windows-1251".
const Encoding* encodingFromMetaContent(QByteArrayView content)
{
    // Lowered once: the parser's tree hands over attributes of any length.
    const QByteArray lowered = content.toByteArray().toLower();
    qsizetype i = 0;
    const qsizetype size = content.size();
    for (;;) {
        const qsizetype found = lowered.indexOf("charset", i);
        if (found < 0)
            return nullptr;
        i = found + 7;
        while (i < size && isAsciiWhitespace(content[i]))
            ++i;
        if (i < size && content[i] == '=')
            break;
    }
    ++i;
    while (i < size && isAsciiWhitespace(content[i]))
        ++i;
    if (i >= size)
        return nullptr;
    if (content[i] == '"' || content[i] == '\'') {
        const qsizetype close = content.indexOf(content[i], i + 1);
        if (close < 0)
            return nullptr;
        return encodingForLabel(content.sliced(i + 1, close - i - 1));
    }
    qsizetype end = i;
    while (end < size && !isAsciiWhitespace(content[end]) && content[end] != ';')
        ++end;
    return encodingForLabel(content.sliced(i, end - i));
}

// What a declaration inside the page itself can choose.
const Encoding& declaredInPage(const Encoding& declared)
{
    // A page that can declare its encoding in ASCII is no UTF-16 page.
    if (&declared == &utf16le || &declared == &utf16be)
        return utf8;
    if (&declared == &userDefined)
        return windows1252;
    return declared;
}

// A byte scanner for the few tags that may declare the encoding before the
// parser runs: WHATWG's "prescan a byte stream to determine its encoding".
class Prescan final
{
public:
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes) {}

    const Encoding* run()
    {
        while (m_at < m_bytes.size()) {
            if (startsWith("<!--")) {
                const qsizetype end = m_bytes.indexOf("-->", m_at + 2);
                if (end < 0)
                    return nullptr;
                m_at = end + 2;
            } else if (startsWithMeta()) {
                m_at += 5;
                if (const Encoding* found = meta())
                    return found;
                continue; // meta() leaves the position where the next byte starts
            } else if (startsWith("<") && m_at + 1 < m_bytes.size() &&
                       (isAsciiLetter(m_bytes[m_at + 1]) ||
                        (m_bytes[m_at + 1] == '/' && m_at + 2 < m_bytes.size() &&
                         isAsciiLetter(m_bytes[m_at + 2])))) {
                while (m_at < m_bytes.size() && !isAsciiWhitespace(m_bytes[m_at]) &&
                       m_bytes[m_at] != '>')
                    ++m_at;
                while (attribute()) {
                }
                continue;
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype end = m_bytes.indexOf('>', m_at + 2);
                if (end < 0)
                    return nullptr;
                m_at = end;
            }
            ++m_at;
        }
        return nullptr;
    }

private:
    // As written: only what meta() compares needs lowering.
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool startsWith(QByteArrayView prefix) const { return m_bytes.sliced(m_at).startsWith(prefix); }

    bool startsWithMeta() const
    {
        if (m_at + 6 > m_bytes.size() || m_bytes.sliced(m_at, 5).toByteArray().toLower() != "<meta")
            return false;
        const char next = m_bytes[m_at + 5];
        return isAsciiWhitespace(next) || next == '/';
    }

    const Encoding* meta()
    {
        QList<QByteArray> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        const Encoding* charset = nullptr;
        bool charsetFailed = false;
        while (std::optional<Attribute> found = attribute()) {
            const QByteArray name = found->name.toLower();
            if (seen.contains(name))
                continue;
            seen.append(name);
            if (name == "http-equiv") {
                gotPragma = gotPragma || found->value.toLower() == "content-type";
            } else if (name == "content") {
                if (!charset && !charsetFailed) {
                    if (const Encoding* fromContent = encodingFromMetaContent(found->value)) {
                        charset = fromContent;
                        needPragma = true;
                    }
                }
            } else if (name == "charset") {
                charset = encodingForLabel(found->value);
                charsetFailed = !charset;
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma) || !charset)
            return nullptr;
        return &declaredInPage(*charset);
    }

    // One attribute of a tag; nullopt at the tag's end or the data's end.
    std::optional<Attribute> attribute()
    {
        const qsizetype size = m_bytes.size();
        while (m_at < size && (isAsciiWhitespace(m_bytes[m_at]) || m_bytes[m_at] == '/'))
            ++m_at;
        if (m_at >= size || m_bytes[m_at] == '>')
            return std::nullopt;
        Attribute result;
        for (;; ++m_at) {
            if (m_at >= size)
                return std::nullopt;
            const char c = m_bytes[m_at];
            if (c == '=' && !result.name.isEmpty()) {
                ++m_at;
                return value(std::move(result));
            }
            if (isAsciiWhitespace(c))
                break;
            if (c == '/' || c == '>')
                return result;
            result.name += c;
        }
        while (m_at < size && isAsciiWhitespace(m_bytes[m_at]))
            ++m_at;
        if (m_at >= size)
            return std::nullopt;
        if (m_bytes[m_at] != '=')
            return result;
        ++m_at;
        return value(std::move(result));
    }

    std::optional<Attribute> value(Attribute result)
    {
        const qsizetype size = m_bytes.size();
        while (m_at < size && isAsciiWhitespace(m_bytes[m_at]))
            ++m_at;
        if (m_at >= size)
            return std::nullopt;
        const char first = m_bytes[m_at];
        if (first == '"' || first == '\'') {
            for (++m_at; m_at < size; ++m_at) {
                if (m_bytes[m_at] == first) {
                    ++m_at;
                    return result;
                }
                result.value += m_bytes[m_at];
            }
            return std::nullopt;
        }
        if (first == '>')
            return result;
        for (; m_at < size; ++m_at) {
            const char c = m_bytes[m_at];
            if (isAsciiWhitespace(c) || c == '>')
                return result;
            result.value += c;
        }
        return std::nullopt;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// ICU's own substitution writes U+001A for some unassigned bytes; browsers
// always write U+FFFD, one for each maximal undecodable sequence, which is
// what ICU hands to this callback.
void substitute(const void* context, UConverterToUnicodeArgs* args, const char* units,
                int32_t length, UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason > UCNV_IRREGULAR) // reset, close or clone: nothing to write
        return;
    const auto& encoding = *static_cast<const Encoding*>(context);
    const bool truncated = *error == U_TRUNCATED_CHAR_FOUND;
    *error = U_ZERO_ERROR;
    std::array<UChar, 2> text = {u'\uFFFD', 0};
    int32_t textLength = 1;
    const auto last = static_cast<unsigned char>(length > 0 ? units[length - 1] : '\0');
    if (encoding.asciiEndsError && length == 2 && !truncated && last < 0x80) {
        text[1] = last;
        textLength = 2;
    }
    ucnv_cbToUWriteUChars(args, text.data(), textLength, 0, error);
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

Converter openConverter(const Encoding& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(encoding.converter, &status), &ucnv_close);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    ucnv_setToUCallBack(converter.get(), substitute, &encoding, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    return converter;
}

using ByteTable = std::array<char16_t, 256>;

// ASCII as itself, every other byte as given.
ByteTable asciiAnd(char16_t (*high)(unsigned char byte))
{
    ByteTable table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = b < 0x80 ? static_cast<char16_t>(b) : high(static_cast<unsigned char>(b));
    return table;
}

char16_t lost(unsigned char)
{
    return u'\uFFFD';
}

QString decodeByTable(QByteArrayView bytes, const ByteTable& table)
{
    QString result(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (const char byte : bytes)
        *out++ = table[static_cast<unsigned char>(byte)];
    return result;
}

// Only if the system's ICU lacks a converter: what is not ASCII is lost.
QString asciiOnly(QByteArrayView bytes)
{
    static const ByteTable table = asciiAnd(&lost);
    return decodeByTable(bytes, table);
}

QString decodeWithConverter(QByteArrayView bytes, const Encoding& encoding)
{
    const Converter converter = openConverter(encoding);
    if (!converter)
        return asciiOnly(bytes);
    // Rarely more than one character for each byte; the loop grows it if so.
    QString result(bytes.size() + 16, Qt::Uninitialized);
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        auto* const begin = reinterpret_cast<UChar*>(result.data());
        UChar* target = begin + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, begin + result.size(), &source, sourceEnd, nullptr,
                       true, &status);
        written = target - begin;
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        result.resize(result.size() * 2);
    }
    result.truncate(written);
    return result;
}

QString decodeUserDefined(QByteArrayView bytes)
{
    static const ByteTable table =
        asciiAnd([](unsigned char byte) { return static_cast<char16_t>(0xF780 + byte - 0x80); });
    return decodeByTable(bytes, table);
}

QString decode(QByteArrayView bytes, const Encoding& encoding)
{
    switch (encoding.method) {
    case Method::icu:
        return decodeWithConverter(bytes, encoding);
    case Method::userDefined:
        return decodeUserDefined(bytes);
    case Method::replacement:
        break;
    }
    return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
}

} // namespace

DecodedHtml decodeHtml(QByteArrayView page, QByteArrayView contentType)
{
    DecodedHtml result;
    const Encoding* encoding = encodingFromByteOrderMark(page);
    if (encoding) {
        result.source = EncodingSource::byteOrderMark;
        page = page.sliced(encoding == &utf8 ? 3 : 2);
    } else if ((encoding = encodingFromContentType(contentType))) {
        result.source = EncodingSource::httpHeader;
    } else if ((encoding = Prescan(page.first(std::min<qsizetype>(page.size(), 1024))).run())) {
        result.source = EncodingSource::prescan;
    } else {
        encoding = &windows1252;
        result.source = EncodingSource::defaultEncoding;
    }
    result.utf8 = decode(page, *encoding).toUtf8();
    result.encoding = nameOf(*encoding);
    return result;
}

QByteArray decodeHtmlToUtf8(QByteArrayView page, QByteArrayView contentType)
{
    return decodeHtml(page, contentType).utf8;
}

QByteArray encodingDeclaredByMeta(std::optional<QByteArrayView> charset,
                                  std::optional<QByteArrayView> httpEquiv,
                                  std::optional<QByteArrayView> content)
{
    const Encoding* declared = charset ? encodingForLabel(*charset) : nullptr;
    if (!declared && httpEquiv && content && httpEquiv->toByteArray().toLower() == "content-type")
        declared = encodingFromMetaContent(*content);
    return declared ? nameOf(*declared) : QByteArray();
}

std::optional<DecodedHtml> decodeHtmlAgain(QByteArrayView page, const DecodedHtml& first,
                                           QByteArrayView declared)
{
    if (first.source != EncodingSource::defaultEncoding)
        return std::nullopt;
    const Encoding* encoding = encodingForLabel(declared);
    if (!encoding)
        return std::nullopt;
    encoding = &declaredInPage(*encoding);
    if (nameOf(*encoding) == first.encoding)
        return std::nullopt;
    DecodedHtml again;
    again.utf8 = decode(page, *encoding).toUtf8();
    again.encoding = nameOf(*encoding);
    again.source = EncodingSource::lateMeta;
    return again;
}

} // namespace web
