/*
 * Checks two rules that depend on three chosen item types: what happens to each of eight stats,
 * and which types can be wanted as the result. The stat tests read the result by position, so one
 * test fixes the order of the stats and the others rely on it. The rest compare tables of type
 * combinations with the expected changes or candidates, and one goes through all combinations in
 * the type list. Types are plain strings, matched exactly.
 */
#include <array>

#include <QTest>

#include "rules/catalogue.h"

using rules::Stat;
using rules::statchange;

namespace {

using Changes = std::array<statchange, 8>; // eco, less, find, flight, max, dmg, str, hit

// Short names, so that a row of eight changes fits on one line in the order given at Changes.
constexpr auto E = statchange::enable;
constexpr auto D = statchange::disable;
constexpr auto U = statchange::disableuntick;

// As a QStringList the result can be compared directly with the data column, and a failure shows
// where the lists differ.
QStringList toQt(const std::vector<std::string>& texts)
{
    QStringList out;
    for (const auto& t : texts)
        out << QString::fromStdString(t);
    return out;
}

} // namespace

// Allows the array to be used as a test data column.
Q_DECLARE_METATYPE(Changes)

class TestCatalogue final : public QObject
{
    Q_OBJECT

private slots:
    void statrulesOrderIsFixed();
    void statrulesByTypes_data();
    void statrulesByTypes();
    void lessAndFindAlwaysDisabled();
    void candidates_data();
    void candidates();
    void sameTypeIsCaseSensitive();
};

void TestCatalogue::statrulesOrderIsFixed()
{
    const auto result = rules::statrules({"Helmet", "Vision", "Offhand"});
    // Everything below that indexes a result depends on this order, including the fixed positions
    // 1 and 2 for less and find. A change here means reordering each row of Changes too.
    const std::array<Stat, 8> expected{Stat::eco, Stat::less, Stat::find, Stat::flight,
                                       Stat::max, Stat::dmg,  Stat::str,  Stat::hit};
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(result[i].stat, expected[i]);
}

void TestCatalogue::statrulesByTypes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("third");
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<int>("available"); // with avoid, crit and miss, which the rules never touch

    // Three lucky charms leave only eco and flight enabled, so 2 + 3 untouched stats give 5.
    QTest::newRow("three lucky charms") << "Lucky charm"
                                        << "Lucky charm"
                                        << "Lucky charm" << Changes{E, D, D, E, U, U, U, U} << 5;
    // With a different third type the last four stats are enabled again: 6 + 3 = 9.
    QTest::newRow("two lucky charms") << "Lucky charm"
                                      << "Lucky charm"
                                      << "Helmet" << Changes{E, D, D, E, E, E, E, E} << 9;
    // A single lucky charm is enough to enable eco and flight, even in the last place.
    QTest::newRow("one lucky charm last") << "Helmet"
                                          << "Vision"
                                          << "Lucky charm" << Changes{E, D, D, E, E, E, E, E} << 9;
    // With neither shoes, pants nor a lucky charm, flight is disabled along with eco, which leaves
    // 4 + 3 = 7.
    QTest::newRow("no flight type") << "Helmet"
                                    << "Vision"
                                    << "Offhand" << Changes{U, D, D, U, E, E, E, E} << 7;
    // Shoes and pants enable flight but not eco, so the count is 5 + 3 = 8.
    QTest::newRow("shoes and pants") << "Shoes"
                                     << "Pants"
                                     << "Pants" << Changes{U, D, D, E, E, E, E, E} << 8;
    // One flight type is enough, and it need not come first.
    QTest::newRow("shoes in the middle") << "Helmet"
                                         << "Shoes"
                                         << "Vision" << Changes{U, D, D, E, E, E, E, E} << 8;
    QTest::newRow("weapon and armour") << "Weapon upgrade"
                                       << "Personal armor"
                                       << "Weapon upgrade" << Changes{U, D, D, U, E, E, E, E} << 7;
}

void TestCatalogue::statrulesByTypes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, third);
    QFETCH(Changes, changes);
    QFETCH(int, available);

    const auto result =
        rules::statrules({first.toStdString(), second.toStdString(), third.toStdString()});
    // Starts at 3 for avoid, crit and miss, which have no entry in the result but count as
    // available.
    int enabled = 3;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        QCOMPARE(result[i].change, changes[i]);
        enabled += result[i].change == statchange::enable ? 1 : 0;
    }
    QCOMPARE(enabled, available);
}

void TestCatalogue::lessAndFindAlwaysDisabled()
{
    // Tries each ordered triple, repeats included, because the table above covers only a few of
    // them.
    for (auto a : rules::typelist)
        for (auto b : rules::typelist)
            for (auto c : rules::typelist) {
                const auto result =
                    rules::statrules({std::string(a), std::string(b), std::string(c)});
                QCOMPARE(result[1], (rules::StatRule{Stat::less, statchange::disable}));
                QCOMPARE(result[2], (rules::StatRule{Stat::find, statchange::disable}));
            }
}

void TestCatalogue::candidates_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("expected");

    // The candidates are the distinct types in the order they were first given.
    QTest::newRow("all the same") << QStringList{"Lucky charm", "Lucky charm", "Lucky charm"}
                                  << QStringList{"Lucky charm"};
    QTest::newRow("first two the same") << QStringList{"Lucky charm", "Lucky charm", "Helmet"}
                                        << QStringList{"Lucky charm", "Helmet"};
    QTest::newRow("last two the same")
        << QStringList{"Shoes", "Pants", "Pants"} << QStringList{"Shoes", "Pants"};
    // The repeat is dropped although the two are not neighbours, so comparing each type only with
    // the one before it would not do.
    QTest::newRow("first and third the same")
        << QStringList{"Pants", "Helmet", "Pants"} << QStringList{"Pants", "Helmet"};
    QTest::newRow("all different, not in list order")
        << QStringList{"Offhand", "Vision", "Helmet"} << QStringList{"Offhand", "Vision", "Helmet"};
}

void TestCatalogue::candidates()
{
    QFETCH(QStringList, types);
    QFETCH(QStringList, expected);
    // Each row must list exactly three types, since they are read by index.
    QCOMPARE(toQt(rules::wantedcandidates(
                 {types[0].toStdString(), types[1].toStdString(), types[2].toStdString()})),
             expected);
}

void TestCatalogue::sameTypeIsCaseSensitive()
{
    // "helmet" stays as a candidate of its own, while the second "Helmet" is dropped.
    QCOMPARE(toQt(rules::wantedcandidates({"Helmet", "helmet", "Helmet"})),
             (QStringList{"Helmet", "helmet"}));
    // A lower-case "lucky charm" is not the catalogue's type.
    QCOMPARE(rules::statrules({"lucky charm", "Helmet", "Vision"})[0].change, U);
}

// The rules work on plain strings, so no window system is needed.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
