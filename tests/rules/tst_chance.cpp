/*
 * Checks the chance calculation, which turns two stat counts and a number of matches into a whole
 * percentage, against a table of figures and against exact integer arithmetic. The table test and
 * the sweep both go through chanceOf, which chains the rules functions and unwraps their results,
 * so they may feed it only inputs that have an answer. The inputs that must be refused are tested
 * on the rules functions directly.
 */
#include <limits>

#include <QTest>

#include "rules/chance.h"

class TestChance final : public QObject
{
    Q_OBJECT

private slots:
    void knownFigures_data();
    void knownFigures();
    void wholeSpaceMatchesExactFloor();
    void counterRefusesOverflow();
    void noEnabledStatGivesNoRatio();
    void outOfRangeChanceIsOverflow();
};

namespace {

std::int16_t chanceOf(int liked, int enabled, int matches)
{
    const auto stat =
        rules::statratio(static_cast<std::int16_t>(liked), static_cast<std::int16_t>(enabled));
    const auto result =
        rules::chance(stat.value(), rules::typeratio(static_cast<std::int16_t>(matches)));
    return result.value();
}

} // namespace

// Qt Test runs knownFigures once per row added here; column names and types must match its QFETCH
// lines.
void TestChance::knownFigures_data()
{
    QTest::addColumn<int>("liked");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("matches");
    QTest::addColumn<int>("expected");

    QTest::newRow("nothing wanted") << 5 << 9 << 0 << 0;
    QTest::newRow("nothing ticked") << 0 << 9 << 3 << 0;
    QTest::newRow("all of five, three matches") << 5 << 5 << 3 << 100;
    QTest::newRow("9 of 9, one match") << 9 << 9 << 1 << 33;
    QTest::newRow("2 of 7 rounds down to 9") << 2 << 7 << 1 << 9;
    QTest::newRow("4 of 9 rounds down to 29") << 4 << 9 << 2 << 29;
    // 100 * 5 * 2 / (3 * 7) is 1000 / 21, about 47.6, so rounding to nearest would give 48 and
    // fail.
    QTest::newRow("5 of 7, two matches") << 5 << 7 << 2 << 47;
    // Exact products that a wider intermediate would push below the integer.
    QTest::newRow("3 of 5, three matches") << 3 << 5 << 3 << 60;
    QTest::newRow("6 of 8, one match") << 6 << 8 << 1 << 25;
    QTest::newRow("3 of 8, two matches") << 3 << 8 << 2 << 25;
    QTest::newRow("6 of 8, two matches") << 6 << 8 << 2 << 50;
}

void TestChance::knownFigures()
{
    QFETCH(int, liked);
    QFETCH(int, enabled);
    QFETCH(int, matches);
    QFETCH(int, expected);
    QCOMPARE(chanceOf(liked, enabled, matches), expected);
}

void TestChance::wholeSpaceMatchesExactFloor()
{
    // Enabled starts at 1 because statratio has no value for 0. Liked may exceed enabled, so
    // results pass 100: 11 of 1 with 3 matches gives 1100.
    for (int liked = 0; liked <= 11; ++liked)
        for (int enabled = 1; enabled <= 11; ++enabled)
            for (int matches = 0; matches <= 3; ++matches) {
                // Multiplying first leaves a single integer division, so the fraction is dropped
                // once and no floating-point error enters the reference.
                const int exact = (100 * liked * matches) / (3 * enabled);
                if (chanceOf(liked, enabled, matches) != exact)
                    QFAIL(qPrintable(QStringLiteral("%1 of %2 with %3 matches: got %4, want %5")
                                         .arg(liked)
                                         .arg(enabled)
                                         .arg(matches)
                                         .arg(chanceOf(liked, enabled, matches))
                                         .arg(exact)));
            }
}

void TestChance::counterRefusesOverflow()
{
    std::int16_t count = 0;
    QVERIFY(rules::checkedincrement(count));
    QCOMPARE(count, std::int16_t{1});

    // At the limit the increment must report failure and leave the count as it was, not wrap to a
    // negative number.
    count = std::numeric_limits<std::int16_t>::max();
    QVERIFY(!rules::checkedincrement(count));
    QCOMPARE(count, std::numeric_limits<std::int16_t>::max());
}

void TestChance::noEnabledStatGivesNoRatio()
{
    QVERIFY(!rules::statratio(3, 0).has_value());
}

void TestChance::outOfRangeChanceIsOverflow()
{
    QVERIFY(!rules::chance(400.0, 1.0).has_value());
    // NaN compares false with every bound, so a check that only asks whether the value is too
    // large would let it through.
    QVERIFY(!rules::chance(std::numeric_limits<double>::quiet_NaN(), 1.0).has_value());
    // The upper edge: 327.67 as a percentage is 32767, the largest std::int16_t, whereas 400.0
    // above would need 40000.
    QCOMPARE(rules::chance(327.67, 1.0).value(), std::int16_t{32767});
}

QTEST_GUILESS_MAIN(TestChance)
#include "tst_chance.moc"
