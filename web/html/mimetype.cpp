// Our own code: Qt has no MIME type parser of the kind the standards define
// (QMimeType is the shared-mime-info database), and these rules decide how
// browsers read hostile headers, so each step follows the standard's.
#include "web/html/mimetype.h"

#include <algorithm>

#include "web/html/microsyntax.h"

namespace web {

namespace {

// Form feed is missing on purpose of the grammar: HTTP whitespace is narrower than HTML's, so a
// form feed stays in the text and makes a type or name fail isToken.
bool isHttpWhitespace(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

bool isHttpTabOrSpace(char c)
{
    return c == '\t' || c == ' ';
}

bool isTokenCodePoint(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

// Control characters other than tab fail, DEL (0x7F) included, and so does anything above 0xFF,
// which can come in through the QStringView overload of parse.
bool isQuotedStringCodePoint(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || (u >= 0x20 && u <= 0x7E) || (u >= 0x80 && u <= 0xFF);
}

bool isToken(QStringView text)
{
    // The emptiness test is needed because all_of is true for an empty range.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenCodePoint);
}

// Empty text passes, so a parameter written as a="" is kept with an empty value.
bool isQuotedStringText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isQuotedStringCodePoint);
}

QStringView withoutTrailingWhitespace(QStringView text)
{
    while (!text.isEmpty() && isHttpWhitespace(text.back()))
        text.chop(1);
    return text;
}

// Reads the input from left to right, as the standards' algorithms do.
class Cursor final
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_at >= m_text.size(); }
    // Neither this nor advance() checks for the end; callers test atEnd() first.
    QChar current() const { return m_text[m_at]; }
    void advance() { ++m_at; }

    template <typename Predicate>
    QStringView collect(Predicate keep)
    {
        // The character that ends the run stays current. The result is a view into the input,
        // empty when the first character already fails.
        const qsizetype start = m_at;
        while (!atEnd() && keep(current()))
            ++m_at;
        return m_text.sliced(start, m_at - start);
    }

    QStringView collectUntil(QStringView stops)
    {
        return collect([stops](QChar c) { return !stops.contains(c); });
    }

    // Fetch's "collect an HTTP quoted string", at a '"': its value.
    QString quotedString()
    {
        // Leaves the cursor behind the closing quote, or at the end if there is none, in which
        // case the rest of the input is the value. The input "a\"b" gives a"b, and a lone
        // backslash at the very end is kept as itself.
        QString value;
        advance();
        for (;;) {
            value += collectUntil(u"\"\\");
            if (atEnd())
                break;
            const QChar quoteOrBackslash = current();
            advance();
            if (quoteOrBackslash == u'\\') {
                if (atEnd()) {
                    value += u'\\';
                    break;
                }
                value += current();
                advance();
            } else {
                break;
            }
        }
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<MimeType> MimeType::parse(QStringView text)
{
    text = html::trimmed(text, isHttpWhitespace);
    Cursor cursor(text);
    const QStringView type = cursor.collectUntil(u"/");
    // Without a slash collectUntil runs to the end, so a bare "text" is refused here.
    if (!isToken(type) || cursor.atEnd())
        return std::nullopt;
    cursor.advance(); // past '/'
    const QStringView subtype = withoutTrailingWhitespace(cursor.collectUntil(u";"));
    if (!isToken(subtype))
        return std::nullopt;

    MimeType result;
    result.m_type = html::asciiLower(type);
    result.m_subtype = html::asciiLower(subtype);
    // Each pass starts at a ';' or at the end: every path through the body that loops again has
    // stopped at one of the two.
    while (!cursor.atEnd()) {
        cursor.advance(); // past ';'
        cursor.collect(isHttpWhitespace);
        const QString name = html::asciiLower(cursor.collectUntil(u";="));
        // A name that stops at ';' has no value and is dropped: in "text/html;a;b=c" just b is
        // kept.
        if (!cursor.atEnd()) {
            if (cursor.current() == u';')
                continue;
            cursor.advance(); // past '='
        }
        if (cursor.atEnd())
            break;
        QString value;
        if (cursor.current() == u'"') {
            value = cursor.quotedString();
            // Whatever stands between the closing quote and the next ';' is dropped:
            // charset="utf-8"x gives utf-8.
            cursor.collectUntil(u";");
        } else {
            value = withoutTrailingWhitespace(cursor.collectUntil(u";")).toString();
            if (value.isEmpty())
                continue;
        }
        // The name was not trimmed at its end, so "charset =x" fails isToken. A rejected value
        // does not use up its name; a later valid one still counts.
        if (isToken(name) && isQuotedStringText(value) && !result.parameter(name))
            result.m_parameters.append({name, value});
    }
    return result;
}

std::optional<MimeType> MimeType::parse(QByteArrayView bytes)
{
    return parse(QString::fromLatin1(bytes));
}

// The comparison is case-sensitive and parse stores names in lower case, so name must be given in
// lower case.
std::optional<QString> MimeType::parameter(QStringView name) const
{
    for (const auto& [parameterName, value] : m_parameters) {
        if (parameterName == name)
            return value;
    }
    return std::nullopt;
}

// Replaces a value in place, which keeps the order for serialized(). Neither name nor value is
// checked here.
void MimeType::setParameter(const QString& name, const QString& value)
{
    for (auto& parameter : m_parameters) {
        if (parameter.first == name) {
            parameter.second = value;
            return;
        }
    }
    m_parameters.append({name, value});
}

QString MimeType::serialized() const
{
    QString result = essence();
    for (const auto& [name, value] : m_parameters) {
        result += u';' + name + u'=';
        // An empty value is no token, so it is written as "" and survives being parsed again.
        if (isToken(value)) {
            result += value;
            continue;
        }
        result += u'"';
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\')
                result += u'\\';
            result += c;
        }
        result += u'"';
    }
    return result;
}

// The views point into header, which must outlive them. An empty header gives one empty value, and
// "a," gives "a" and an empty one.
QList<QByteArrayView> splitHeaderValues(QByteArrayView header)
{
    QList<QByteArrayView> values;
    qsizetype begin = 0;
    bool quoted = false;
    for (qsizetype i = 0;; ++i) {
        // Skipping an escaped byte can carry i one past the size when a backslash comes last,
        // hence >= and not ==.
        if (i >= header.size()) {
            values.append(html::trimmed(header.sliced(begin), isHttpTabOrSpace));
            return values;
        }
        if (!quoted && header[i] == ',') {
            values.append(html::trimmed(header.sliced(begin, i - begin), isHttpTabOrSpace));
            begin = i + 1;
        } else if (header[i] == '"') {
            quoted = !quoted;
        } else if (quoted && header[i] == '\\') {
            ++i; // the escaped byte, a quote included
        }
    }
}

std::optional<MimeType> extractMimeType(QByteArrayView contentType)
{
    std::optional<QString> charset;
    QString essence;
    std::optional<MimeType> mimeType;
    for (const QByteArrayView value : splitHeaderValues(contentType)) {
        std::optional<MimeType> parsed = MimeType::parse(value);
        if (!parsed || parsed->essence() == u"*/*")
            continue;
        mimeType = std::move(parsed);
        // essence starts empty and a parsed one contains a '/', so the first type takes this
        // branch. A change of essence also forgets the old charset: in "text/html;charset=gbk,
        // text/plain, text/html" the result has none.
        if (mimeType->essence() != essence) {
            charset = mimeType->parameter(u"charset");
            essence = mimeType->essence();
        } else if (!mimeType->parameter(u"charset") && charset) {
            // For "text/html;charset=utf-8, text/html" the second type gets utf-8. The remembered
            // charset is not updated by a later one of the same essence.
            mimeType->setParameter(QStringLiteral("charset"), *charset);
        }
    }
    return mimeType;
}

} // namespace web
