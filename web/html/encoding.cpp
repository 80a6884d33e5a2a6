#include "web/html/encoding.h"

#include <QList>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

namespace web {

namespace {

enum class Kind { utf8, utf16le, utf16be, windows1252, userDefined, replacement, other };

struct Encoding
{
    Kind kind = Kind::windows1252;
    QByteArray name; // for Kind::other: a name the system's converters know
};

bool isAsciiWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

QByteArray asciiLower(QByteArrayView text)
{
    QByteArray result(text.data(), text.size());
    for (char& c : result)
        c = asciiLower(c);
    return result;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isAsciiWhitespace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isAsciiWhitespace(text.back()))
        text.chop(1);
    return text;
}

struct Label
{
    const char* label;
    Kind kind;
    const char* name;
};

// The labels browsers know for the encodings we decode ourselves, and the ones
// whose meaning on the web differs from the system converter's reading of the
// same name.
constexpr Label knownLabels[] = {
    {"unicode-1-1-utf-8", Kind::utf8, nullptr},
    {"unicode11utf8", Kind::utf8, nullptr},
    {"unicode20utf8", Kind::utf8, nullptr},
    {"utf-8", Kind::utf8, nullptr},
    {"utf8", Kind::utf8, nullptr},
    {"x-unicode20utf8", Kind::utf8, nullptr},
    {"csunicode", Kind::utf16le, nullptr},
    {"iso-10646-ucs-2", Kind::utf16le, nullptr},
    {"ucs-2", Kind::utf16le, nullptr},
    {"unicode", Kind::utf16le, nullptr},
    {"unicodefeff", Kind::utf16le, nullptr},
    {"utf-16", Kind::utf16le, nullptr},
    {"utf-16le", Kind::utf16le, nullptr},
    {"unicodefffe", Kind::utf16be, nullptr},
    {"utf-16be", Kind::utf16be, nullptr},
    {"ansi_x3.4-1968", Kind::windows1252, nullptr},
    {"ascii", Kind::windows1252, nullptr},
    {"cp1252", Kind::windows1252, nullptr},
    {"cp819", Kind::windows1252, nullptr},
    {"csisolatin1", Kind::windows1252, nullptr},
    {"ibm819", Kind::windows1252, nullptr},
    {"iso-8859-1", Kind::windows1252, nullptr},
    {"iso-ir-100", Kind::windows1252, nullptr},
    {"iso8859-1", Kind::windows1252, nullptr},
    {"iso88591", Kind::windows1252, nullptr},
    {"iso_8859-1", Kind::windows1252, nullptr},
    {"iso_8859-1:1987", Kind::windows1252, nullptr},
    {"l1", Kind::windows1252, nullptr},
    {"latin1", Kind::windows1252, nullptr},
    {"us-ascii", Kind::windows1252, nullptr},
    {"windows-1252", Kind::windows1252, nullptr},
    {"x-cp1252", Kind::windows1252, nullptr},
    {"x-user-defined", Kind::userDefined, nullptr},
    {"csiso2022kr", Kind::replacement, nullptr},
    {"hz-gb-2312", Kind::replacement, nullptr},
    {"iso-2022-cn", Kind::replacement, nullptr},
    {"iso-2022-cn-ext", Kind::replacement, nullptr},
    {"iso-2022-kr", Kind::replacement, nullptr},
    {"replacement", Kind::replacement, nullptr},
    {"csisolatin5", Kind::other, "windows-1254"},
    {"iso-8859-9", Kind::other, "windows-1254"},
    {"iso-ir-148", Kind::other, "windows-1254"},
    {"iso8859-9", Kind::other, "windows-1254"},
    {"iso88599", Kind::other, "windows-1254"},
    {"iso_8859-9", Kind::other, "windows-1254"},
    {"iso_8859-9:1989", Kind::other, "windows-1254"},
    {"l5", Kind::other, "windows-1254"},
    {"latin5", Kind::other, "windows-1254"},
    {"chinese", Kind::other, "GBK"},
    {"csgb2312", Kind::other, "GBK"},
    {"csiso58gb231280", Kind::other, "GBK"},
    {"gb2312", Kind::other, "GBK"},
    {"gb_2312", Kind::other, "GBK"},
    {"gb_2312-80", Kind::other, "GBK"},
    {"iso-ir-58", Kind::other, "GBK"},
    {"x-gbk", Kind::other, "GBK"},
    {"dos-874", Kind::other, "windows-874"},
    {"iso-8859-11", Kind::other, "windows-874"},
    {"iso8859-11", Kind::other, "windows-874"},
    {"iso885911", Kind::other, "windows-874"},
    {"tis-620", Kind::other, "windows-874"},
    {"cseuckr", Kind::other, "windows-949"},
    {"csksc56011987", Kind::other, "windows-949"},
    {"euc-kr", Kind::other, "windows-949"},
    {"iso-ir-149", Kind::other, "windows-949"},
    {"korean", Kind::other, "windows-949"},
    {"ks_c_5601-1987", Kind::other, "windows-949"},
    {"ks_c_5601-1989", Kind::other, "windows-949"},
    {"ksc5601", Kind::other, "windows-949"},
    {"ksc_5601", Kind::other, "windows-949"},
    {"csshiftjis", Kind::other, "windows-31j"},
    {"ms932", Kind::other, "windows-31j"},
    {"ms_kanji", Kind::other, "windows-31j"},
    {"shift-jis", Kind::other, "windows-31j"},
    {"shift_jis", Kind::other, "windows-31j"},
    {"sjis", Kind::other, "windows-31j"},
    {"windows-31j", Kind::other, "windows-31j"},
    {"x-sjis", Kind::other, "windows-31j"},
};

// What a label names, or nullopt when it names nothing a browser would use.
std::optional<Encoding> encodingForLabel(QByteArrayView rawLabel)
{
    const QByteArray label = asciiLower(trimmed(rawLabel));
    if (label.isEmpty())
        return std::nullopt;
    for (const Label& known : knownLabels) {
        if (label == known.label)
            return Encoding{known.kind, known.name ? QByteArray(known.name) : QByteArray()};
    }
    // Anything else only when the system has a converter, and never one of the
    // Unicode forms browsers refuse (UTF-7, UTF-32 and the like).
    const QStringDecoder decoder(label.constData());
    if (!decoder.isValid())
        return std::nullopt;
    const QByteArray name = asciiLower(QByteArrayView(decoder.name()));
    static constexpr std::array refused = {"scsu", "bocu-1", "cesu-8", "imap-mailbox-name"};
    if (name.startsWith("utf-") || name.startsWith("ucs-") ||
        std::find(refused.begin(), refused.end(), name) != refused.end())
        return std::nullopt;
    return Encoding{Kind::other, label};
}

std::optional<Encoding> encodingFromByteOrderMark(QByteArrayView page)
{
    if (page.startsWith("\xEF\xBB\xBF"))
        return Encoding{Kind::utf8, {}};
    if (page.startsWith("\xFF\xFE"))
        return Encoding{Kind::utf16le, {}};
    if (page.startsWith("\xFE\xFF"))
        return Encoding{Kind::utf16be, {}};
    return std::nullopt;
}

// The charset parameter of a Content-Type value such as
// `text/html; charset="utf-8"`; the first one counts.
std::optional<Encoding> encodingFromContentType(QByteArrayView contentType)
{
    qsizetype i = contentType.indexOf(';');
    if (i < 0)
        return std::nullopt;
    const qsizetype size = contentType.size();
    while (i < size) {
        ++i; // past ';'
        while (i < size && isAsciiWhitespace(contentType[i]))
            ++i;
        const qsizetype nameStart = i;
        while (i < size && contentType[i] != ';' && contentType[i] != '=')
            ++i;
        const QByteArray name = asciiLower(contentType.sliced(nameStart, i - nameStart));
        if (i >= size || contentType[i] == ';')
            continue;
        ++i; // past '='
        QByteArray value;
        if (i < size && contentType[i] == '"') {
            for (++i; i < size && contentType[i] != '"'; ++i) {
                if (contentType[i] == '\\' && i + 1 < size)
                    ++i;
                value += contentType[i];
            }
            while (i < size && contentType[i] != ';')
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < size && contentType[i] != ';')
                ++i;
            value = trimmed(contentType.sliced(valueStart, i - valueStart)).toByteArray();
        }
        if (name == "charset")
            return encodingForLabel(value);
    }
    return std::nullopt;
}

// The charset named in a meta element's content attribute, as in
// "text/html; charset=windows-1251".
std::optional<Encoding> encodingFromMetaContent(QByteArrayView content)
{
    qsizetype i = 0;
    const qsizetype size = content.size();
    for (;;) {
        const qsizetype found = asciiLower(content.sliced(i)).indexOf("charset");
        if (found < 0)
            return std::nullopt;
        i += found + 7;
        while (i < size && isAsciiWhitespace(content[i]))
            ++i;
        if (i < size && content[i] == '=')
            break;
    }
    ++i;
    while (i < size && isAsciiWhitespace(content[i]))
        ++i;
    if (i >= size)
        return std::nullopt;
    if (content[i] == '"' || content[i] == '\'') {
        const qsizetype close = content.indexOf(content[i], i + 1);
        if (close < 0)
            return std::nullopt;
        return encodingForLabel(content.sliced(i + 1, close - i - 1));
    }
    qsizetype end = i;
    while (end < size && !isAsciiWhitespace(content[end]) && content[end] != ';')
        ++end;
    return encodingForLabel(content.sliced(i, end - i));
}

// A byte scanner for the few tags that may declare the encoding before the
// parser runs: WHATWG's "prescan a byte stream to determine its encoding".
class Prescan final
{
public:
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes) {}

    std::optional<Encoding> run()
    {
        while (m_at < m_bytes.size()) {
            if (startsWith("<!--")) {
                const qsizetype end = m_bytes.indexOf("-->", m_at + 2);
                if (end < 0)
                    return std::nullopt;
                m_at = end + 2;
            } else if (startsWithMeta()) {
                m_at += 5;
                if (std::optional<Encoding> found = meta())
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
                    return std::nullopt;
                m_at = end;
            }
            ++m_at;
        }
        return std::nullopt;
    }

private:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool startsWith(QByteArrayView prefix) const { return m_bytes.sliced(m_at).startsWith(prefix); }

    bool startsWithMeta() const
    {
        if (m_at + 6 > m_bytes.size() || asciiLower(m_bytes.sliced(m_at, 5)) != "<meta")
            return false;
        const char next = m_bytes[m_at + 5];
        return isAsciiWhitespace(next) || next == '/';
    }

    std::optional<Encoding> meta()
    {
        QList<QByteArray> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<Encoding> charset;
        bool charsetFailed = false;
        while (std::optional<Attribute> found = attribute()) {
            if (seen.contains(found->name))
                continue;
            seen.append(found->name);
            if (found->name == "http-equiv") {
                gotPragma = gotPragma || found->value == "content-type";
            } else if (found->name == "content") {
                if (!charset && !charsetFailed) {
                    if (std::optional<Encoding> fromContent =
                            encodingFromMetaContent(found->value)) {
                        charset = fromContent;
                        needPragma = true;
                    }
                }
            } else if (found->name == "charset") {
                charset = encodingForLabel(found->value);
                charsetFailed = !charset;
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma) || !charset)
            return std::nullopt;
        if (charset->kind == Kind::utf16le || charset->kind == Kind::utf16be)
            return Encoding{Kind::utf8, {}};
        if (charset->kind == Kind::userDefined)
            return Encoding{Kind::windows1252, {}};
        return charset;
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
            result.name += asciiLower(c);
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
                result.value += asciiLower(m_bytes[m_at]);
            }
            return std::nullopt;
        }
        if (first == '>')
            return result;
        for (; m_at < size; ++m_at) {
            const char c = m_bytes[m_at];
            if (isAsciiWhitespace(c) || c == '>')
                return result;
            result.value += asciiLower(c);
        }
        return std::nullopt;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : char16_t{b};
    }
    return result;
}

QString decodeUserDefined(QByteArrayView bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b < 0x80 ? char16_t{b} : static_cast<char16_t>(0xF780 + b - 0x80);
    }
    return result;
}

// Our own, because an unpaired surrogate or an odd last byte must become
// U+FFFD as in a browser, not vanish or turn into '?' on the way to UTF-8.
QString decodeUtf16(QByteArrayView bytes, bool littleEndian)
{
    QString result;
    result.reserve(bytes.size() / 2 + 1);
    const auto unitAt = [&](qsizetype i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second);
    };
    const qsizetype units = bytes.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(2 * i);
        if (QChar::isHighSurrogate(unit) && i + 1 < units &&
            QChar::isLowSurrogate(unitAt(2 * i + 2))) {
            result += QChar(unit);
            result += QChar(unitAt(2 * i + 2));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            result += QChar::ReplacementCharacter;
        } else {
            result += QChar(unit);
        }
    }
    if (bytes.size() % 2 != 0)
        result += QChar::ReplacementCharacter;
    return result;
}

QString decode(QByteArrayView bytes, const Encoding& encoding)
{
    switch (encoding.kind) {
    case Kind::utf8:
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless).decode(bytes);
    case Kind::utf16le:
        return decodeUtf16(bytes, true);
    case Kind::utf16be:
        return decodeUtf16(bytes, false);
    case Kind::windows1252:
        return decodeWindows1252(bytes);
    case Kind::userDefined:
        return decodeUserDefined(bytes);
    case Kind::replacement:
        return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
    case Kind::other:
        break;
    }
    QStringDecoder decoder(encoding.name.constData(), QStringDecoder::Flag::Stateless);
    return decoder.isValid() ? decoder.decode(bytes) : decodeWindows1252(bytes);
}

} // namespace

QByteArray decodeHtmlToUtf8(QByteArrayView page, QByteArrayView contentType)
{
    if (std::optional<Encoding> bom = encodingFromByteOrderMark(page)) {
        const qsizetype bomSize = bom->kind == Kind::utf8 ? 3 : 2;
        return decode(page.sliced(bomSize), *bom).toUtf8();
    }
    std::optional<Encoding> encoding = encodingFromContentType(contentType);
    if (!encoding)
        encoding = Prescan(page.first(std::min<qsizetype>(page.size(), 1024))).run();
    return decode(page, encoding.value_or(Encoding{})).toUtf8();
}

} // namespace web
