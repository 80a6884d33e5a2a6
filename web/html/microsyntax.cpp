/*
 * Checks, reads and writes the small text forms that HTML uses for numbers, dates, times and
 * colours. Number checks and parsers scan a string with an index, and the parsers stop at the
 * first character that does not belong. The date and time functions share a Cursor that moves
 * forward through the text: read functions take fields from it in order, and the public function
 * then asks whether the text is used up. Number output goes through one split of a double into
 * digits and exponent. No state outlives a call, and bad input yields false or nullopt.
 */
#include "web/html/microsyntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include <QDate>

using namespace Qt::Literals::StringLiterals;

namespace web::html {

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Walks a date or time string one field at a time.
class Cursor final
{
public:
    // Keeps a view, not a copy, so the text has to outlive the cursor.
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_at == m_text.size(); }

    // Moves on only when the character matches. A failed take leaves the position alone, which
    // lets callers probe for optional parts such as the seconds or try two separators in turn.
    bool take(char16_t c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Between minDigits and maxDigits digits.
    std::optional<int> number(qsizetype minDigits, qsizetype maxDigits)
    {
        // Digits past maxDigits stay unread, so the caller's next take or atEnd rejects them: for
        // "123" read with (2, 2) the result is 12 and the '3' remains. Callers ask for at most
        // three digits, so the int cannot overflow. After a failure the cursor may already have
        // moved.
        const qsizetype start = m_at;
        int value = 0;
        while (m_at < m_text.size() && m_at - start < maxDigits &&
               isDigit(m_text[m_at].unicode())) {
            value = value * 10 + (m_text[m_at].unicode() - u'0');
            ++m_at;
        }
        if (m_at - start < minDigits)
            return std::nullopt;
        return value;
    }

    // Four or more digits, not all zero. The Gregorian calendar repeats every
    // 400 years, so a year of any length comes back as the year of 2000-2399
    // with the same calendar, which QDate can take.
    std::optional<int> year()
    {
        const qsizetype start = m_at;
        int inCycle = 0;
        bool zero = true;
        while (m_at < m_text.size() && isDigit(m_text[m_at].unicode())) {
            const int digit = m_text[m_at].unicode() - u'0';
            // Reducing at each digit keeps the value below 4000 before the remainder, however long
            // the year is. "12024" goes 1, 12, 120, 2, 24 and returns 2024; "1900" ends at 300 and
            // returns 2300, which is likewise no leap year.
            inCycle = (inCycle * 10 + digit) % 400;
            // Tracked apart from inCycle, because a year such as 2000 also leaves a remainder of 0
            // but is valid.
            zero = zero && digit == 0;
            ++m_at;
        }
        if (m_at - start < 4 || zero)
            return std::nullopt;
        return 2000 + inCycle;
    }

    qsizetype position() const { return m_at; }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

// Reads year, '-' and a two-digit month. The outputs are written only on success, and what follows
// is left to the caller, so this serves both a whole month string and the start of a date.
bool readMonth(Cursor& cursor, int& year, int& month)
{
    const std::optional<int> y = cursor.year();
    if (!y || !cursor.take(u'-'))
        return false;
    const std::optional<int> m = cursor.number(2, 2);
    if (!m || *m < 1 || *m > 12)
        return false;
    year = *y;
    month = *m;
    return true;
}

bool readDate(Cursor& cursor)
{
    int year = 0;
    int month = 0;
    if (!readMonth(cursor, year, month) || !cursor.take(u'-'))
        return false;
    const std::optional<int> day = cursor.number(2, 2);
    // The reduced year has the same leap days as the written one, so QDate gives the right answer
    // for 29 February in any year.
    return day && QDate::isValid(year, month, *day);
}

struct Time
{
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool readTime(Cursor& cursor, Time& time)
{
    const std::optional<int> hour = cursor.number(2, 2);
    if (!hour || *hour > 23 || !cursor.take(u':'))
        return false;
    const std::optional<int> minute = cursor.number(2, 2);
    if (!minute || *minute > 59)
        return false;
    time.hour = *hour;
    time.minute = *minute;
    // Seconds are optional: without a second colon the time is complete and time.second keeps its
    // 0. Trailing text is left for the caller's atEnd to refuse.
    if (!cursor.take(u':'))
        return true;
    const std::optional<int> second = cursor.number(2, 2);
    if (!second || *second > 59)
        return false;
    time.second = *second;
    // A point must be followed by one to three digits. Their value is dropped here;
    // normalizedLocalDateTime cuts the fraction from the text instead.
    return !cursor.take(u'.') || cursor.number(1, 3).has_value();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A non-negative number as the fewest significant digits that read back as
// it, d.ddd times ten to the exponent: 0.25 is "25" and -1.
struct ShortestDecimal
{
    std::string digits;
    int exponent = 0;
};

// Splits the scientific text that to_chars writes, which without a precision is the shortest that
// reads back exactly. 0.25 gives "2.5e-01": the 'e' is at index 3, the digits are "2" and "5", and
// the exponent is -1. The value must be finite and have no minus sign, since the first character
// is taken as a digit.
ShortestDecimal shortestDecimal(double value)
{
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    ShortestDecimal decimal;
    decimal.digits.assign(1, scientific.front()); // not substr: GCC 12 warns falsely at -O2
    // A single digit comes without a point, as in "1e+21", where the 'e' is at index 1 and there
    // is nothing more to add.
    if (e > 1)
        decimal.digits += scientific.substr(2, e - 2);
    std::string_view exponentText = scientific.substr(e + 1);
    const bool negative = exponentText.front() == '-';
    // from_chars does not accept a '+', so the sign is removed and applied afterwards.
    exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(),
                    decimal.exponent);
    if (negative)
        decimal.exponent = -decimal.exponent;
    return decimal;
}

} // namespace

bool isAsciiWhitespace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

// Returns a view into the caller's text. The first loop stops at end, so a string of nothing but
// whitespace gives an empty view.
QStringView stripWhitespace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAsciiWhitespace(text[begin].unicode()))
        ++begin;
    while (end > begin && isAsciiWhitespace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString stripAndCollapseWhitespace(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isAsciiWhitespace(c.unicode())) {
            // A run of whitespace is only remembered, and written as one space when another
            // character follows. Leading whitespace is dropped because result is still empty,
            // trailing because nothing follows: "  a \n b " becomes "a b".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += u' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

QString asciiLower(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result) {
        // Letters outside A to Z stay as they are, whatever their Unicode lower case, and the
        // length does not change.
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return result;
}

bool isValidFloat(QStringView text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    const auto digitAt = [&](qsizetype at) { return at < size && isDigit(text[at].unicode()); };
    if (i < size && text[i] == u'-')
        ++i;
    const qsizetype integerStart = i;
    while (digitAt(i))
        ++i;
    const bool hasInteger = i > integerStart;
    if (i < size && text[i] == u'.') {
        ++i;
        if (!digitAt(i))
            return false;
        while (digitAt(i))
            ++i;
    } else if (!hasInteger) {
        // Without a fraction there must be an integer digit, which turns away "", "-" and "e5".
        return false;
    }
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < size && (text[i] == u'-' || text[i] == u'+'))
            ++i;
        if (!digitAt(i))
            return false;
        while (digitAt(i))
            ++i;
    }
    return i == size;
}

std::optional<double> parseFloat(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    const auto digitAt = [&](qsizetype at) { return at < size && isDigit(text[at].unicode()); };
    while (i < size && isAsciiWhitespace(text[i].unicode()))
        ++i;
    // An ASCII copy of the accepted prefix, without '+', which from_chars refuses.
    std::string mantissa;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        if (text[i] == u'-')
            mantissa += '-';
        ++i;
    }
    if (!digitAt(i) && !(i < size && text[i] == u'.' && digitAt(i + 1)))
        return std::nullopt;
    // Gives ".5" an integer part, as "0.5", and leaves other values unchanged: "12" becomes "012".
    mantissa += '0';
    while (digitAt(i))
        mantissa += static_cast<char>(text[i++].unicode());
    // A point counts only with a digit after it. "1.e5" therefore stops at the point and reads as
    // 1, without the exponent.
    if (i < size && text[i] == u'.' && digitAt(i + 1)) {
        mantissa += '.';
        ++i;
        while (digitAt(i))
            mantissa += static_cast<char>(text[i++].unicode());
    }
    qint64 exponent = 0;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        // Looks ahead with its own index, since the 'e' may belong to text that follows the
        // number: "2em" has no digit after it, so the exponent stays 0 and the result is 2.
        qsizetype j = i + 1;
        qint64 sign = 1;
        if (j < size && (text[j] == u'-' || text[j] == u'+')) {
            sign = text[j] == u'-' ? -1 : 1;
            ++j;
        }
        while (digitAt(j)) {
            // Further digits are skipped once the exponent reaches a million, which bounds it
            // below ten million and is already far outside the range of a double.
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (text[j].unicode() - u'0');
            ++j;
        }
        exponent *= sign;
    }
    double value = 0;
    const std::string number = mantissa + 'e' + std::to_string(exponent);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow rounds to zero.
        double leading = 0;
        std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), leading);
        // from_chars reports both cases with the same error, so the size of the number decides:
        // "1e400" gives 0 + 400 and is refused, "1e-400" gives -400 and becomes 0.
        if (std::log10(std::fabs(leading)) + static_cast<double>(exponent) > 0)
            return std::nullopt;
        return 0.0;
    }
    if (result.ec != std::errc())
        return std::nullopt;
    return value == 0 ? 0.0 : value; // never -0
}

std::optional<qint64> parseInteger(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && isAsciiWhitespace(text[i].unicode()))
        ++i;
    qint64 sign = 1;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        sign = text[i] == u'-' ? -1 : 1;
        ++i;
    }
    if (i >= size || !isDigit(text[i].unicode()))
        return std::nullopt;
    qint64 value = 0;
    for (; i < size && isDigit(text[i].unicode()); ++i) {
        // Stops growing after at most 16 digits, well within qint64, while the loop still passes
        // over the rest: "12345678901234567" gives 1234567890123456.
        if (value < 1'000'000'000'000'000)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    return sign * value;
}

int decimalPlaces(double value)
{
    const ShortestDecimal decimal = shortestDecimal(std::fabs(value));
    // Digits after the first, less the exponent: 0.25 is "25" and -1, so 2 - 1 + 1 = 2. 120 is
    // "12" and 2, which gives -1 and is raised to 0.
    return std::max(0, static_cast<int>(decimal.digits.size()) - 1 - decimal.exponent);
}

QString formatNumber(double value)
{
    if (std::isnan(value))
        return u"NaN"_s;
    // Negative zero compares equal too, so it is written without a sign.
    if (value == 0)
        return u"0"_s;
    if (std::isinf(value))
        return value > 0 ? u"Infinity"_s : u"-Infinity"_s;
    if (value < 0)
        return u'-' + formatNumber(-value);

    // JavaScript's choice between plain and exponent notation.
    const auto [digits, exponent] = shortestDecimal(value);
    // k is the number of digits and n the place of the point counted from the first digit. 120 has
    // k = 2, n = 3 and gains one zero; 12.5 has n = 2 and is split as "12" and "5"; 0.05 has n =
    // -1 and gets one zero after "0."; 1e-7 has n = -6 and falls through to exponent form.
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    std::string text;
    if (k <= n && n <= 21) {
        text = digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        text = digits.substr(0, static_cast<std::size_t>(n)) + '.' +
               digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        text = digits.substr(0, 1);
        if (k > 1)
            text += '.' + digits.substr(1);
        text += 'e';
        text += n - 1 < 0 ? '-' : '+';
        text += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool isValidMonth(QStringView text)
{
    Cursor cursor(text);
    int year = 0;
    int month = 0;
    return readMonth(cursor, year, month) && cursor.atEnd();
}

bool isValidDate(QStringView text)
{
    Cursor cursor(text);
    return readDate(cursor) && cursor.atEnd();
}

// The reduced year keeps its weekdays as well as its leap days, so the count of weeks holds for
// the year as written: "2020-W53" is valid, "2021-W53" is not.
bool isValidWeek(QStringView text)
{
    Cursor cursor(text);
    const std::optional<int> year = cursor.year();
    if (!year || !cursor.take(u'-') || !cursor.take(u'W'))
        return false;
    const std::optional<int> week = cursor.number(2, 2);
    if (!week || !cursor.atEnd())
        return false;
    // 28 December always lies in the last week of its year, 52 or 53.
    return *week >= 1 && *week <= QDate(*year, 12, 28).weekNumber();
}

bool isValidTime(QStringView text)
{
    Cursor cursor(text);
    Time time;
    return readTime(cursor, time) && cursor.atEnd();
}

std::optional<QString> normalizedLocalDateTime(QStringView text)
{
    Cursor cursor(text);
    if (!readDate(cursor))
        return std::nullopt;
    // The date is later copied from the text up to here, not rebuilt from numbers, because the
    // cursor's year is reduced and "12024-01-02" would lose its own.
    const qsizetype dateEnd = cursor.position();
    if (!cursor.take(u'T') && !cursor.take(u' '))
        return std::nullopt;
    const qsizetype timeStart = cursor.position();
    Time time;
    if (!readTime(cursor, time) || !cursor.atEnd())
        return std::nullopt;

    // The shortest form of the time: seconds and fraction only when not zero.
    QString fraction;
    // The whole string has been accepted by now, so a point found here is followed by one to three
    // digits and nothing else.
    const qsizetype point = text.indexOf(u'.', timeStart);
    if (point >= 0)
        fraction = text.sliced(point + 1).toString();
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString result = text.first(dateEnd).toString() + u'T' + twoDigits(time.hour) + u':' +
                     twoDigits(time.minute);
    // A fraction needs the seconds before it even when they are zero: "03:04:00.50" becomes
    // "03:04:00.5", while "03:04:00.000" shrinks to "03:04".
    if (time.second != 0 || !fraction.isEmpty())
        result += u':' + twoDigits(time.second);
    if (!fraction.isEmpty())
        result += u'.' + fraction;
    return result;
}

bool isValidSimpleColour(QStringView text)
{
    // The length is tested first, so the indexing here and in the loop stays within the text, even
    // for an empty one.
    if (text.size() != 7 || text[0] != u'#')
        return false;
    for (qsizetype i = 1; i < 7; ++i) {
        if (!isHexDigit(text[i].unicode()))
            return false;
    }
    return true;
}

} // namespace web::html
