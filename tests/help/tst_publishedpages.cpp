// The update check's two addresses are fixed when the program is configured:
// the program holds exactly what it was configured with, and without a
// setting, the placeholders the README documents.

#include <QTest>
#include <QUrl>

#include "help/updatecheck.h"

using namespace Qt::Literals::StringLiterals;

class TestPublishedPages final : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
};

void TestPublishedPages::addresses_data()
{
    QTest::addColumn<QString>("compiled");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("placeholder");

    const help::UpdatePages pages = help::publishedPages();
    QTest::newRow("version page") << pages.versionPage << QStringLiteral(CONFIGURED_VERSION_PAGE)
                                  << u"http://vantorel.example/page/vantorel"_s;
    QTest::newRow("download page") << pages.downloadPage << QStringLiteral(CONFIGURED_DOWNLOAD_PAGE)
                                   << u"http://vantorel.example/download"_s;
}

void TestPublishedPages::addresses()
{
    QFETCH(QString, compiled);
    QFETCH(QString, configured);
    QFETCH(QString, placeholder);

    QCOMPARE(compiled, configured);
    const QUrl url(compiled, QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QVERIFY(url.scheme() == u"http" || url.scheme() == u"https");
    QVERIFY(!url.host().isEmpty());
    if (configured != placeholder)
        QSKIP("built with addresses of its own");
    QCOMPARE(compiled, placeholder);
}

QTEST_GUILESS_MAIN(TestPublishedPages)
#include "tst_publishedpages.moc"
