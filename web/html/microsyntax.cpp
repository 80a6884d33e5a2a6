/*
 * Parses and prints numbers, and trims, collapses and lower-cases text, by ASCII rules alone so
 * that no locale or other script changes a result. The two parsers skip leading blanks, read the
 * longest number they can and ignore what follows, while the validity check demands that the whole
 * text match. Number output and the count of decimals both start from the same shortest digits and
 * exponent. Nothing is kept between calls. Trimming gives views into the caller's text, which must
 * outlive them; collapsing, lower-casing and formatting build new strings.
 */
#include "web/html/microsyntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace web::html {

namespace {

// QChar's own digit test also accepts digits of other scripts, which the narrowing to char and the
// subtraction of u'0' in the parsers could not handle.
bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// One body for bytes and UTF-16, told apart by what strip takes. Text made only of stripped
// characters ends as an empty view.
template <typename View, typename Char>
View trimmedView(View text, bool (*strip)(Char))
{
    while (!text.isEmpty() && strip(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && strip(text.back()))
        text.chop(1);
    return text;
}

// A non-negative number as the fewest significant digits that read back as
// it, d.ddd times ten to the exponent: 0.25 is "25" and -1.
struct ShortestDecimal
{
    std::string digits;
    int exponent = 0;
};

// The value must be finite and not negative: the code takes the first character as a digit and
// counts on finding an 'e'. 0.25 is written as "2.5e-01", which gives digits "25" and exponent -1.
ShortestDecimal shortestDecimal(double value)
{
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    ShortestDecimal decimal;
    decimal.digits.assign(1, scientific.front()); // not substr: GCC 12 warns falsely at -O2
    // With a single digit, as in "5e+00", the 'e' is at index 1 and there is no point or fraction
    // to skip.
    if (e > 1)
        decimal.digits += scientific.substr(2, e - 2);
    std::string_view exponentText = scientific.substr(e + 1);
    const bool negative = exponentText.front() == '-';
    // from_chars refuses a '+', so the sign is cut off here and put back below.
    exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(),
                    decimal.exponent);
    if (negative)
        decimal.exponent = -decimal.exponent;
    return decimal;
}

} // namespace

// Vertical tab and no-break space do not count as blanks.
bool isAsciiWhitespace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

QByteArrayView trimmed(QByteArrayView text, bool (*strip)(char))
{
    return trimmedView(text, strip);
}

QStringView trimmed(QStringView text, bool (*strip)(QChar))
{
    return trimmedView(text, strip);
}

QStringView stripWhitespace(QStringView text)
{
    return trimmed(text, [](QChar c) { return isAsciiWhitespace(c.unicode()); });
}

QString stripAndCollapseWhitespace(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isAsciiWhitespace(c.unicode())) {
            // A run of blanks is only remembered, and written once a further character comes.
            // Leading blanks find the result empty and trailing ones are never followed, so "  a
            // \n b " becomes "a b".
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

// Full Unicode lowering would turn the Kelvin sign U+212A into "k" and make different names equal;
// here all but A to Z stays as it is.
QString asciiLower(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return result;
}

// Stricter than parseFloat: "+1", "5.", " 1" and the empty text fail, while ".5" and "-1e+3" pass.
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
    // A digit must come next, or a point with a digit after it: "+.5" goes on, "." and "-" do not.
    if (!digitAt(i) && !(i < size && text[i] == u'.' && digitAt(i + 1)))
        return std::nullopt;
    // Makes ".5" read as "0.5"; before other digits the extra zero changes nothing.
    mantissa += '0';
    while (digitAt(i))
        mantissa += static_cast<char>(text[i++].unicode());
    if (i < size && text[i] == u'.' && digitAt(i + 1)) {
        mantissa += '.';
        ++i;
        while (digitAt(i))
            mantissa += static_cast<char>(text[i++].unicode());
    }
    qint64 exponent = 0;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        // A separate index, since an 'e' without digits is just ignored tail: "2em" reads as 2.
        qsizetype j = i + 1;
        qint64 sign = 1;
        if (j < size && (text[j] == u'-' || text[j] == u'+')) {
            sign = text[j] == u'-' ? -1 : 1;
            ++j;
        }
        while (digitAt(j)) {
            // Later digits are passed over, so the exponent stays below ten million and cannot
            // overflow.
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
        // Stops growing at 16 digits, well within qint64; further digits are consumed but dropped.
        if (value < 1'000'000'000'000'000)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    return sign * value;
}

// 0.25 has two digits and exponent -1, so 2 - 1 + 1 = 2 places; 1500 is "15" and 3, which gives -2
// and is raised to 0.
int decimalPlaces(double value)
{
    const ShortestDecimal decimal = shortestDecimal(std::fabs(value));
    return std::max(0, static_cast<int>(decimal.digits.size()) - 1 - decimal.exponent);
}

QString formatNumber(double value)
{
    if (std::isnan(value))
        return u"NaN"_s;
    // Also catches -0, which compares equal to 0 and so prints without a sign.
    if (value == 0)
        return u"0"_s;
    if (std::isinf(value))
        return value > 0 ? u"Infinity"_s : u"-Infinity"_s;
    if (value < 0)
        return u'-' + formatNumber(-value);

    // JavaScript's choice between plain and exponent notation.
    const auto [digits, exponent] = shortestDecimal(value);
    const int k = static_cast<int>(digits.size());
    // n is where the point falls, counted from the first digit: 12.5 has digits "125" and n = 2,
    // 0.05 has "5" and n = -1, hence one zero after "0.". 1e21 has n = 22 and prints as "1e+21";
    // 1e-7 has n = -6 and prints as "1e-7".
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

} // namespace web::html
