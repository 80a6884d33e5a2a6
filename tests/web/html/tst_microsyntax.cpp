// The small grammars element values are read with: the numbers of range and
// meter values, read leniently and written back as JavaScript writes them.
#include <limits>
#include <optional>

#include <QTest>

#include "web/html/microsyntax.h"

using namespace Qt::Literals::StringLiterals;

// Lets the optional serve as a column type: parseFloat_data() names it in addColumn() and
// parseFloat() fetches it back by the same type.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Turns both sides of a comparison into text, so that a missing number compares like any other
// value and a failure prints readable values. Seventeen significant digits are enough to tell any
// two different finite doubles apart, so going through text doesn't make the comparison looser.
QString shown(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'g', 17) : u"(none)"_s;
}

} // namespace

class TestMicrosyntax final : public QObject
{
    Q_OBJECT

private slots:
    void parseFloat_data();
    void parseFloat();
    void formatNumber_data();
    void formatNumber();
    void decimalPlaces_data();
    void decimalPlaces();
};

void TestMicrosyntax::parseFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");

    // The optional parameter lets a row pass a plain 101.0 or std::nullopt and still stream
    // exactly the type the column was declared with.
    const auto row = [](const char* name, const QString& text, std::optional<double> expected) {
        QTest::newRow(name) << text << expected;
    };
    row("integer", u"101"_s, 101.0);
    // Reading skips the blank and the tab, takes 1.5e3 and stops at the x, which gives 1500 rather
    // than a failure.
    row("leading whitespace and trailing junk", u" \t1.5e3x"_s, 1500.0);
    row("plus sign", u"+.5"_s, 0.5);
    row("negative exponent", u"25e-2"_s, 0.25);
    row("exponent without digits is ignored", u"7e"_s, 7.0);
    row("point without digits is ignored", u"7."_s, 7.0);
    row("negative zero is zero", u"-0"_s, 0.0);
    // The two ends of the range differ: 1e-400 lies below the smallest positive double and becomes
    // 0, while 1e400 lies above the largest, about 1.8e308, and gives no value.
    row("underflow is zero", u"1e-400"_s, 0.0);
    row("overflow is no number", u"1e400"_s, std::nullopt);
    // The exponent doesn't fit in 32 bits, yet zero times any power of ten is zero, so it must not
    // count as an overflow.
    row("huge exponent of zero", u"0e99999999999"_s, 0.0);
    row("point alone", u"."_s, std::nullopt);
    row("letters", u"abc"_s, std::nullopt);
    row("empty", QString(), std::nullopt);
}

void TestMicrosyntax::parseFloat()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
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
    // The sum is a double just above the one nearest 0.3, so "0.3" would read back as a different
    // number and all 17 digits are needed.
    row("shortest digits", 0.1 + 0.2, u"0.30000000000000004"_s);
    // This row and the next pin the switch to exponent form at 1e21; the two after them pin the
    // lower one, between 0.000001 and 1e-7.
    row("largest plain", 1e20, u"100000000000000000000"_s);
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
    // Written out this is 0.00000000015: one digit after the point in 1.5, plus ten for the
    // exponent, makes 11.
    QTest::newRow("small with digits") << 1.5e-10 << 11;
    QTest::newRow("large") << 1e21 << 0;
    QTest::newRow("binary noise counts") << 0.1 + 0.2 << 17;
}

void TestMicrosyntax::decimalPlaces()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(web::html::decimalPlaces(value), expected);
}

QTEST_GUILESS_MAIN(TestMicrosyntax)
#include "tst_microsyntax.moc"
