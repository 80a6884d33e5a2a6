// MIME types as WHATWG's MIME Sniffing standard parses and serialises them,
// by web-platform-tests' own cases: each case of mime-types.json and
// generated-mime-types.json is a row. Where a case names the encoding a
// browser takes from the type's charset, the page decoding is checked too.
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "web/html/encoding.h"
#include "web/html/mimetype.h"

namespace {

const QString failure = QStringLiteral("(failure)");

QJsonArray suite(const char* name)
{
    QFile file(QStringLiteral(VANTOREL_WEB_DATA "/wpt/mimesniff/mime-types/resources/") +
               QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        qFatal("%s: %s", qPrintable(file.fileName()), qPrintable(error.errorString()));
    return document.array();
}

// Control characters and the rest beyond ASCII, visible in a row's name.
QByteArray printable(const QString& text)
{
    QByteArray result;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            result += static_cast<char>(c.unicode());
        else
            result += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return result;
}

} // namespace

class TestMimeType final : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data();
    void parsing();
    void headerValues_data();
    void headerValues();
};

void TestMimeType::parsing_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output"); // serialised, or failure
    QTest::addColumn<bool>("checksEncoding");
    QTest::addColumn<QByteArray>("encoding"); // empty: none, the default stays

    for (const char* name : {"mime-types.json", "generated-mime-types.json"}) {
        QByteArray section;
        int number = 0;
        for (const QJsonValue& entry : suite(name)) {
            if (entry.isString()) { // a heading for the cases after it
                section = entry.toString().toUtf8();
                continue;
            }
            const QJsonObject test = entry.toObject();
            const QString input = test.value(u"input").toString();
            const QJsonValue output = test.value(u"output");
            const QJsonValue encoding = test.value(u"encoding");
            QTest::addRow("%s %d%s%s: %s", name, ++number, section.isEmpty() ? "" : ", ",
                          section.constData(), printable(input).constData())
                << input << (output.isNull() ? failure : output.toString())
                << test.contains(u"encoding") << encoding.toString().toLatin1();
        }
    }
}

void TestMimeType::parsing()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(bool, checksEncoding);
    QFETCH(QByteArray, encoding);

    const std::optional<web::MimeType> parsed = web::MimeType::parse(QStringView(input));
    QCOMPARE(parsed ? parsed->serialized() : failure, output);

    if (!checksEncoding)
        return;
    // As a header's value, on a page that declares nothing itself.
    const web::DecodedHtml decoded = web::decodeHtml("<p>x</p>", input.toLatin1());
    if (encoding.isEmpty()) {
        QCOMPARE(decoded.source, web::EncodingSource::defaultEncoding);
    } else {
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.source, web::EncodingSource::httpHeader);
    }
}

// How a header's value splits into values, as both the type and the
// X-Content-Type-Options are read.
void TestMimeType::headerValues_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QList<QByteArray>>("values");

    using List = QList<QByteArray>;
    QTest::newRow("one") << QByteArray("nosniff") << List{"nosniff"};
    QTest::newRow("empty is one empty value") << QByteArray() << List{""};
    QTest::newRow("trimmed of tabs and spaces") << QByteArray(" \ta\t , b ") << List{"a", "b"};
    QTest::newRow("other blanks stay") << QByteArray("a\n,\fb") << List{"a\n", "\fb"};
    QTest::newRow("empty between commas") << QByteArray("a,,b") << List{"a", "", "b"};
    QTest::newRow("comma inside quotes")
        << QByteArray("text/html;x=\"a,b\", c") << List{"text/html;x=\"a,b\"", "c"};
    QTest::newRow("escaped quote inside quotes")
        << QByteArray(R"("a\",b", c)") << List{R"("a\",b")", "c"};
    QTest::newRow("quotes never closed") << QByteArray("\"a, b") << List{"\"a, b"};
    QTest::newRow("backslash ending the header inside quotes")
        << QByteArray(R"("\)") << List{R"("\)"};
}

void TestMimeType::headerValues()
{
    QFETCH(QByteArray, header);
    QFETCH(QList<QByteArray>, values);
    QList<QByteArray> split;
    for (const QByteArrayView value : web::splitHeaderValues(header))
        split.append(value.toByteArray());
    QCOMPARE(split, values);
}

QTEST_GUILESS_MAIN(TestMimeType)
#include "tst_mimetype.moc"
