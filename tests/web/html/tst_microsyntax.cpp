// The small grammars element values are read with: the calendar of the date
// forms, years of any length included, and the numbers of range and meter
// values, read leniently and written back as JavaScript writes them.
#include <limits>
#include <optional>

#include <QTest>

#include "web/html/microsyntax.h"

using namespace Qt::Literals::StringLiterals;

// Feeds short texts and numbers to the validators and converters for element values and compares
// the results with tables. Dates, months and weeks are only accepted or refused, numbers are
// parsed, formatted and measured for their decimal places. A _data function supplies the rows, and
// the function of the same name without the suffix runs once for each. The declaration here makes
// an optional double a type that Qt's test tables can carry, which the parsing table needs to
// express that a text holds no number.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Turns a result into text so that a failed comparison prints both sides readably. Seventeen
// significant digits tell any two different doubles apart, and a missing value gets a text no
// number has.
QString shown(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'g', 17) : u"(none)"_s;
}

} // namespace

class TestMicrosyntax final : public QObject
{
    Q_OBJECT

private slots:
    void date_data();
    void date();
    void month_data();
    void month();
    void week_data();
    void week();
    void parseFloat_data();
    void parseFloat();
    void formatNumber_data();
    void formatNumber();
    void decimalPlaces_data();
    void decimalPlaces();
};

void TestMicrosyntax::date_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // The text under test doubles as the row's name, so a failure names its input.
    const auto row = [](const char* text, bool valid) {
        QTest::newRow(text) << QString::fromLatin1(text) << valid;
    };
    row("2024-02-29", true); // divisible by 4
    row("2023-02-29", false);
    row("1900-02-29", false); // by 100, not by 400
    row("2000-02-29", true);  // by 400
    row("2100-02-29", false);
    row("0400-02-29", true);
    row("0100-02-29", false);
    row("2024-02-30", false);
    row("2024-04-30", true);
    row("2024-04-31", false);
    row("2024-12-31", true);
    row("2024-13-01", false);
    row("2024-00-10", false);
    row("2024-01-00", false);
    row("0001-01-01", true);
    row("0000-01-01", false); // there is no year 0
    // A year takes at least four digits, and month and day exactly two. Signs and surrounding
    // spaces are refused, not skipped.
    row("024-01-01", false);
    row("2024-1-01", false);
    row("+2024-01-01", false);
    row("2024-01-01 ", false);
    // No upper bound: 275760-09-13 is only where JavaScript's dates end.
    row("275760-09-13", true);
    row("275760-09-14", true);
    // A leap year: 275760 is divisible by 4 but not by 100.
    row("275760-02-29", true);
    row("20240-02-29", true);             // 20240 is divisible by 4, not by 100
    // Too large for a 32-bit integer. The leap rule depends only on the remainder by 400, here
    // 200, so the year is no leap year; the next one leaves 24 and is.
    row("1000000000000200-02-29", false); // by 100, not by 400
    row("1000000000000024-02-29", true);
    // This year exceeds even a 64-bit integer, so the rule has to work on the digits. It is a
    // multiple of 400.
    row("10000000000000000000000000-02-29", true);
}

void TestMicrosyntax::date()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(web::html::isValidDate(text), valid);
}

void TestMicrosyntax::month_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    const auto row = [](const char* text, bool valid) {
        QTest::newRow(text) << QString::fromLatin1(text) << valid;
    };
    row("2024-01", true);
    row("2024-12", true);
    row("2024-13", false);
    row("2024-00", false);
    row("0000-01", false);
    row("0001-01", true);
    row("275760-12", true);
    row("2024-1", false);
    // The whole text has to match: a valid month followed by a day is refused.
    row("2024-01-01", false);
}

void TestMicrosyntax::month()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(web::html::isValidMonth(text), valid);
}

void TestMicrosyntax::week_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    const auto row = [](const char* text, bool valid) {
        QTest::newRow(text) << QString::fromLatin1(text) << valid;
    };
    // A year has 53 weeks when it starts on a Thursday, or on a Wednesday
    // in a leap year.
    row("2015-W53", true);  // Thursday
    row("2020-W53", true);  // Wednesday, leap
    row("2019-W53", false); // Tuesday
    row("2021-W53", false); // Friday
    row("2026-W53", true);  // Thursday
    row("1992-W53", true);  // Wednesday, leap
    row("2000-W53", false); // Saturday, leap
    row("2021-W52", true);
    row("2021-W01", true);
    row("2021-W00", false);
    row("2020-W54", false);
    row("0000-W01", false);
    row("0001-W01", true);
    // The W must be a capital, and the week number needs both its digits.
    row("2021-w01", false);
    row("2021-W1", false);
    row("275760-W52", true);
    // The Gregorian calendar repeats every 400 years, which are 146097 days or exactly 20871
    // weeks. 275760 and 2160 both leave 160, so they begin on the same weekday.
    row("275760-W53", false); // starts on a Tuesday, as 2160 does
    row("402020-W53", true);  // 400000 years after 2020, the same calendar
    // Leaves 20 when divided by 400, as 2020 does, and so has 53 weeks too.
    row("1000000000000020-W53", true);
}

void TestMicrosyntax::week()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(web::html::isValidWeek(text), valid);
}

void TestMicrosyntax::parseFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");

    const auto row = [](const char* name, const QString& text, std::optional<double> expected) {
        QTest::newRow(name) << text << expected;
    };
    row("integer", u"101"_s, 101.0);
    // Reading stops at the first character that cannot continue the number: 1.5e3 is taken and the
    // x ignored.
    row("leading whitespace and trailing junk", u" \t1.5e3x"_s, 1500.0);
    row("plus sign", u"+.5"_s, 0.5);
    row("negative exponent", u"25e-2"_s, 0.25);
    row("exponent without digits is ignored", u"7e"_s, 7.0);
    row("point without digits is ignored", u"7."_s, 7.0);
    row("negative zero is zero", u"-0"_s, 0.0);
    // Too small for a double still counts as a number, while too large, in the next row, does not.
    row("underflow is zero", u"1e-400"_s, 0.0);
    row("overflow is no number", u"1e400"_s, std::nullopt);
    // The exponent alone would be out of range, but zero stays zero whatever it is scaled by.
    row("huge exponent of zero", u"0e99999999999"_s, 0.0);
    // At least one digit is required, before or after the point.
    row("point alone", u"."_s, std::nullopt);
    row("letters", u"abc"_s, std::nullopt);
    row("empty", QString(), std::nullopt);
}

void TestMicrosyntax::parseFloat()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    // Compared through shown(), so an absent number and a zero are different results.
    QCOMPARE(shown(web::html::parseFloat(text)), shown(expected));
}

void TestMicrosyntax::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, double value, const QString& expected) {
        QTest::newRow(name) << value << expected;
    };
    row("zero", 0.0, u"0"_s);
    row("negative zero", -0.0, u"0"_s);
    row("integer", 101.0, u"101"_s);
    row("fraction", 0.5, u"0.5"_s);
    row("negative", -1.5, u"-1.5"_s);
    // The sum is not exactly 0.3. The output has as many digits as it takes to read the same
    // double back, here seventeen.
    row("shortest digits", 0.1 + 0.2, u"0.30000000000000004"_s);
    row("largest plain", 1e20, u"100000000000000000000"_s);
    // Plain digits end just below 1e21, and the exponent form writes its plus sign. At the small
    // end, 0.000001 is still plain and 1e-7 is not.
    row("smallest exponent form", 1e21, u"1e+21"_s);
    row("smallest plain fraction", 0.000001, u"0.000001"_s);
    row("largest exponent form", 1e-7, u"1e-7"_s);
    row("exponent with digits", 1.25e-10, u"1.25e-10"_s);
    row("infinity", std::numeric_limits<double>::infinity(), u"Infinity"_s);
    row("negative infinity", -std::numeric_limits<double>::infinity(), u"-Infinity"_s);
    row("not a number", std::numeric_limits<double>::quiet_NaN(), u"NaN"_s);
}

void TestMicrosyntax::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(web::html::formatNumber(value), expected);
}

void TestMicrosyntax::decimalPlaces_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("integer") << 120.0 << 0;
    QTest::newRow("one place") << 0.1 << 1;
    QTest::newRow("two places") << 0.25 << 2;
    QTest::newRow("negative") << -0.25 << 2;
    QTest::newRow("integer and fraction") << 12.375 << 3;
    QTest::newRow("small") << 1e-7 << 7;
    // One digit after the point plus ten from the exponent: 0.00000000015 has 11 places.
    QTest::newRow("small with digits") << 1.5e-10 << 11;
    QTest::newRow("large") << 1e21 << 0;
    // Counted on the shortest text of the double, 0.30000000000000004, not on the 0.3 one might
    // expect.
    QTest::newRow("binary noise counts") << 0.1 + 0.2 << 17;
}

void TestMicrosyntax::decimalPlaces()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(web::html::decimalPlaces(value), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMicrosyntax)
#include "tst_microsyntax.moc"
