// The encoding a page is read in, by html5lib's own cases: each case of
// encoding/tests1.dat, tests2.dat and test-yahoo-jp.dat is a row, parsed as
// a page served without a charset, and the encoding the document ends in is
// compared with the one the case names. The cases come from a checkout of
// html5lib-tests named at configure time (VANTOREL_HTML5LIB_TESTS).
#include <QFile>
#include <QTest>

#include "web/html/parser.h"

namespace {

// The bytes of one case and the encoding it expects, as the .dat format
// writes them: "#data\n", the bytes, "\n#encoding\n", the name, a blank line.
struct Case
{
    QByteArray data;
    QByteArray encoding;
};

QList<Case> casesOf(const QByteArray& file)
{
    constexpr QByteArrayView dataMark("#data\n");
    constexpr QByteArrayView encodingMark("\n#encoding\n");
    QList<Case> cases;
    qsizetype at = 0;
    while ((at = file.indexOf(dataMark, at)) >= 0 && (at == 0 || file[at - 1] == '\n')) {
        const qsizetype begin = at + dataMark.size();
        const qsizetype mark = file.indexOf(encodingMark, begin - 1);
        if (mark < 0)
            qFatal("a case without #encoding");
        const qsizetype nameBegin = mark + encodingMark.size();
        qsizetype nameEnd = file.indexOf('\n', nameBegin);
        if (nameEnd < 0)
            nameEnd = file.size();
        cases.append(Case{file.sliced(begin, std::max(mark, begin) - begin),
                          file.sliced(nameBegin, nameEnd - nameBegin).trimmed()});
        at = nameEnd;
    }
    return cases;
}

QByteArray preview(const QByteArray& data)
{
    QByteArray result;
    for (const char c : data.first(std::min<qsizetype>(data.size(), 48)))
        result += c >= 0x20 && c < 0x7F ? c : '.';
    return result;
}

} // namespace

class TestEncodingSuite final : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
};

void TestEncodingSuite::encoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected");

    for (const char* name : {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat"}) {
        QFile file(QStringLiteral(VANTOREL_HTML5LIB_TESTS "/encoding/") + QLatin1StringView(name));
        if (!file.open(QIODevice::ReadOnly)) {
            // One row that says so, rather than a suite that vanishes.
            QTest::addRow("%s", name) << QByteArray() << QByteArray();
            continue;
        }
        const QList<Case> cases = casesOf(file.readAll());
        if (cases.isEmpty())
            qFatal("no cases in %s", name);
        int number = 0;
        for (const Case& test : cases)
            QTest::addRow("%s %d: %s", name, ++number, preview(test.data).constData())
                << test.data << test.encoding;
    }
}

void TestEncodingSuite::encoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty())
        QSKIP("html5lib-tests is not at VANTOREL_HTML5LIB_TESTS; configure with "
              "-DVANTOREL_HTML5LIB_TESTS=<a checkout of html5lib-tests>");
    if (page.contains("document.write"))
        QSKIP("its <meta> is written by a script, and no script runs here");

    const web::ParseResult result = web::parseHtmlPage(page);
    QCOMPARE(result.outcome, web::ParseOutcome::parsed);
    // The cases name encodings by any of their labels, in any case.
    QVERIFY2(result.encoding.compare(expected, Qt::CaseInsensitive) == 0,
             result.encoding + " instead of " + expected);
}

QTEST_GUILESS_MAIN(TestEncodingSuite)
#include "tst_encodingsuite.moc"
