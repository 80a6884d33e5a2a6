// The window as the user sees it, pixel for pixel, against pictures taken of
// it: a change to how it starts must not show a different window. The
// pictures were taken anew when the background came to be rendered from its
// SVG by librsvg. They hold this platform's look (the offscreen
// platform's Fusion style, DejaVu Sans where Tahoma is missing, device pixel
// ratio 1); elsewhere the comparison is skipped, not loosened. The icon, too,
// gives at every size what the eight pictures gave.

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QTest>

#include "driver.h"
#include "window/form1.h"

namespace {

// What the reference pictures were drawn with.
const QString referenceFamily = QStringLiteral("DejaVu Sans");

struct Pick
{
    QString box;
    QString text;
};

} // namespace

Q_DECLARE_METATYPE(QList<Pick>)

class TestFirstFrame final : public QObject
{
    Q_OBJECT

private slots:
    void windowAsSeen_data();
    void windowAsSeen();
    void iconAtEverySize_data();
    void iconAtEverySize();
};

void TestFirstFrame::windowAsSeen_data()
{
    QTest::addColumn<QList<Pick>>("picks");
    QTest::addColumn<QString>("picture");

    QTest::newRow("first frame") << QList<Pick>{} << QStringLiteral(":/firstframe.png");
    // The stages hidden at start, with the longest entries in their boxes.
    QTest::newRow("every stage shown")
        << QList<Pick>{{QStringLiteral("firstq"), QStringLiteral("Q5")},
                       {QStringLiteral("firsttype"), QStringLiteral("Personal armor")},
                       {QStringLiteral("secondtype"), QStringLiteral("Weapon upgrade")},
                       {QStringLiteral("thirdtype"), QStringLiteral("Lucky charm")},
                       {QStringLiteral("wantedeq"), QStringLiteral("Weapon upgrade")}}
        << QStringLiteral(":/everystage.png");
}

void TestFirstFrame::windowAsSeen()
{
    QFETCH(QList<Pick>, picks);
    QFETCH(QString, picture);

    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        QSKIP("Tahoma is installed: the pictures show the system's sans font");
    const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (sans != referenceFamily)
        QSKIP(qPrintable(QStringLiteral("the system's sans font is %1, the pictures show %2")
                             .arg(sans, referenceFamily)));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("the pictures show the offscreen platform");

    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.devicePixelRatioF(), 1.0);
    for (const Pick& p : picks)
        support::pick(form.findChild<QComboBox*>(p.box), p.text);

    const QImage expected(picture);
    QVERIFY2(!expected.isNull(), qPrintable(picture));
    const QImage seen = form.grab().toImage().convertToFormat(expected.format());
    if (seen != expected) {
        // Left behind for a look, and as the new picture should the change be meant.
        const QString kept = QDir::temp().filePath(QStringLiteral("tst_firstframe-") +
                                                   QFileInfo(picture).fileName());
        seen.save(kept);
        QFAIL(qPrintable(QStringLiteral("the window differs from %1; what it showed is in %2")
                             .arg(picture, kept)));
    }
}

void TestFirstFrame::iconAtEverySize_data()
{
    QTest::addColumn<int>("size");

    // The sizes of the pictures, between them, and beyond both ends.
    for (int size : {8, 16, 20, 22, 24, 30, 32, 40, 48, 64, 96, 128, 200, 256, 512})
        QTest::addRow("%d", size) << size;
}

void TestFirstFrame::iconAtEverySize()
{
    QFETCH(int, size);

    // The icon as the window had it: the eight pictures, each at its size.
    QIcon before;
    for (int picture : {16, 22, 24, 32, 48, 64, 128, 256})
        before.addFile(QStringLiteral(":/globe-%1.png").arg(picture), QSize(picture, picture));
    const Form1 form;
    const QIcon icon = form.windowIcon();

    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        QCOMPARE(icon.availableSizes(mode), before.availableSizes(mode));
        QCOMPARE(icon.actualSize(QSize(size, size), mode),
                 before.actualSize(QSize(size, size), mode));
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            const QPixmap drawn = icon.pixmap(QSize(size, size), ratio, mode);
            const QPixmap expected = before.pixmap(QSize(size, size), ratio, mode);
            QCOMPARE(drawn.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(drawn.toImage(), expected.toImage());
        }
    }
}

QTEST_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
