// Reading the version page's number, without a window or a server: the text
// of the value, and which element of a page gives it.

#include <optional>

#include <QLocale>
#include <QTest>

#include "help/versionnumber.h"
#include "pages.h"
#include "web/html/parser.h"

namespace {

// So that a failure prints both sides.
QString shown(std::optional<double> number)
{
    // Seventeen significant digits are enough to tell any two different doubles apart, so
    // comparing the texts is as strict as comparing the numbers.
    return number ? QString::number(*number, 'g', 17) : QStringLiteral("no number");
}

} // namespace

class TestVersionNumber final : public QObject
{
    Q_OBJECT

private slots:
    void readVersionNumber_data();
    void readVersionNumber();
    void versionOnPage_data();
    void versionOnPage();
    void noPage();
};

// Together the rows describe the accepted form: an optional sign, digits with at most one point,
// and blanks or line breaks around it. At least one digit is needed, on either side of the point.
void TestVersionNumber::readVersionNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("number");

    const std::optional<double> none;
    QTest::newRow("digits") << "101" << std::optional(101.0);
    QTest::newRow("fraction") << "1.00" << std::optional(1.0);
    QTest::newRow("trailing point") << "100." << std::optional(100.0);
    QTest::newRow("blanks around") << "  100 \t" << std::optional(100.0);
    QTest::newRow("line breaks around") << "\r\n101\n" << std::optional(101.0);
    QTest::newRow("sign") << "+101" << std::optional(101.0);
    QTest::newRow("negative") << "-5" << std::optional(-5.0);
    QTest::newRow("leading point") << ".5" << std::optional(0.5);
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only blanks") << "  " << none;
    QTest::newRow("letters") << "abc" << none;
    QTest::newRow("digits then letters") << "101abc" << none;
    QTest::newRow("comma decimal") << "1,01" << none;
    QTest::newRow("group separator") << "1.000,5" << none;
    // Exponents, "inf" and "nan" are forms that Qt's own number conversion accepts, so these rows
    // would fail if the text were just passed to it.
    QTest::newRow("exponent") << "1e3" << none;
    QTest::newRow("inner blank") << "10 1" << none;
    QTest::newRow("hex") << "0x65" << none;
    QTest::newRow("infinity") << "inf" << none;
    QTest::newRow("not a number") << "nan" << none;
    QTest::newRow("only a sign") << "-" << none;
    QTest::newRow("only a point") << "." << none;
    QTest::newRow("two points") << "1.0.1" << none;
}

void TestVersionNumber::readVersionNumber()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, number);

    // A locale with a decimal comma must not change what reads as a number.
    const QLocale before;
    // This changes the default for the whole process. It is put back before the comparison,
    // because a failing QCOMPARE returns at once and would leave the German locale to the rows
    // after it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::optional<double> read = help::readVersionNumber(text);
    QLocale::setDefault(before);
    QCOMPARE(shown(read), shown(number));
}

void TestVersionNumber::versionOnPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<std::optional<double>>("number");

    const std::optional<double> none;
    QTest::newRow("the version page") << support::versionPage("101") << std::optional(101.0);
    // The element has no id, and its attributes are unquoted.
    QTest::newRow("by its name") << QByteArray("<input name=version value=102>")
                                 << std::optional(102.0);
    QTest::newRow("blanks in the value") << support::versionPage(" 1.00 ") << std::optional(1.0);
    QTest::newRow("no number in the value") << support::versionPage("abc") << none;
    QTest::newRow("empty value") << support::versionPage("") << none;
    QTest::newRow("no element") << QByteArray("<html><body><p>moved</p></body></html>") << none;
    // The 101 here is text inside the element. Only a value attribute counts.
    QTest::newRow("an element without a value") << QByteArray("<div id=version>101</div>") << none;
    // Both elements say 101, yet the result is no number: two matches are refused even when they
    // agree.
    QTest::newRow("two elements answer to the name")
        << QByteArray("<input id=version value=101><input name=version value=101>") << none;
}

void TestVersionNumber::versionOnPage()
{
    QFETCH(QByteArray, page);
    QFETCH(std::optional<double>, number);

    const std::unique_ptr<web::HtmlDocument> document = web::parseHtml(page);
    // A null document also reads as "no number", so without this check a failed parse would pass
    // every row that expects none.
    QVERIFY(document);
    QCOMPARE(shown(help::versionOnPage(document.get())), shown(number));
}

void TestVersionNumber::noPage()
{
    // A missing document is an ordinary input that gives no number, so callers need not test for
    // it first.
    QCOMPARE(shown(help::versionOnPage(nullptr)), shown(std::nullopt));
}

// Needs no display, since only a QCoreApplication is created.
QTEST_GUILESS_MAIN(TestVersionNumber)
#include "tst_versionnumber.moc"
