/*
 * Checks a progress bar that keeps a float value on top of QProgressBar's integer one. Values from
 * 0 to 100 are accepted and others refused, and both numbers must agree after each call.
 */
#include <limits>

#include <QTest>

#include "platform/progressbar.h"

class TestProgressBar final : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void setValue_data();
    void setValue();
};

void TestProgressBar::startsEmpty()
{
    platform::ProgressBar bar;
    QCOMPARE(bar.value(), 0.0f);
    QCOMPARE(bar.lowest, 0.0f);
    QCOMPARE(bar.QProgressBar::minimum(), 0);
    QCOMPARE(bar.highest, 100.0f);
    QCOMPARE(bar.QProgressBar::maximum(), 100);
    QVERIFY(!bar.isTextVisible());
}

void TestProgressBar::setValue_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << 0.0f << true;
    QTest::newRow("full") << 100.0f << true;
    QTest::newRow("a fraction") << 33.5f << true;
    QTest::newRow("one above") << 101.0f << false;
    // Would round to 100, so the range has to be checked before rounding.
    QTest::newRow("just above") << 100.01f << false;
    QTest::newRow("one below") << -1.0f << false;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << false;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << false;
}

void TestProgressBar::setValue()
{
    QFETCH(float, value);
    QFETCH(bool, accepted);

    platform::ProgressBar bar;
    // Starts from 42 rather than 0, so a refused value that reset the bar would be noticed.
    QVERIFY(bar.setValue(42.0f));
    QCOMPARE(bar.setValue(value), accepted);
    // A refused value leaves the bar showing what it showed.
    const float shown = accepted ? value : 42.0f;
    QCOMPARE(bar.value(), shown);
    // The cast reaches the base class's integer: 33.5 shows as 34.
    QCOMPARE(static_cast<const QProgressBar&>(bar).value(), qRound(shown));
}

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
