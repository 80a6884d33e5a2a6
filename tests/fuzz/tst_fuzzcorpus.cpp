#include <optional>

#include <QDir>
#include <QFile>
#include <QTest>

#include "readpage.h"

// Every seed the fuzzer starts from goes through the same reading in the
// ordinary build; the seeds whose pages are plain enough say what they hold.
class TestFuzzCorpus final : public QObject
{
    Q_OBJECT

private slots:
    void seeds_data();
    void seeds();
};

void TestFuzzCorpus::seeds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("known");
    QTest::addColumn<std::optional<double>>("number");

    // nullopt: the page holds no single element with a number for a value.
    const QHash<QString, std::optional<double>> expected{
        {"input-hidden.html", 101.0},
        {"meta-name.html", std::nullopt}, // a meta has no value
        {"select-selected.html", 103.0},
        {"textarea.html", 104.0},
        {"option-alone.html", 105.0},
        {"malformed.html", 200.0},
        {"utf16le-bom.html", 106.0},
        {"utf16be-header.html", 107.0},
        {"nested-div.html", 108.0},
        {"nested-b.html", 109.0},
        {"nul-bytes.html", 110.0},
        {"invalid-utf8.html", 111.0},
        {"meta-charset.html", 112.0},
        {"ambiguous.html", std::nullopt}, // two elements answer to the name
        {"script-comment.html", 114.0},   // neither the script nor the comment counts
        {"range-meter.html", 115.5},      // a range's value snaps to its step
        {"late-meta.html", 116.0},        // read again in the encoding its late <meta> names
    };

    const QDir corpus(VANTOREL_FUZZ_CORPUS);
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names) {
        const auto found = expected.constFind(name);
        QTest::newRow(qPrintable(name))
            << corpus.filePath(name) << (found != expected.cend()) << found.value();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(names.contains(it.key()), qPrintable(it.key() + " is missing from the corpus"));
}

void TestFuzzCorpus::seeds()
{
    QFETCH(QString, path);
    QFETCH(bool, known);
    QFETCH(std::optional<double>, number);

    QFile seed(path);
    QVERIFY(seed.open(QIODevice::ReadOnly));
    const std::optional<double> read = fuzz::readPage(seed.readAll());
    if (!known)
        return; // surviving it is all
    QCOMPARE(read.has_value(), number.has_value());
    if (number)
        QCOMPARE(*read, *number);
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
