// The window as the user sees it, against pictures taken of it: a change to
// how it starts must not show a different window. The pictures hold this
// platform's look (the offscreen platform's Fusion style, DejaVu Sans where
// Tahoma is missing, device pixel ratio 1); elsewhere the comparison is
// skipped. Qt versions draw a frame a pixel apart and librsvg versions smooth
// the background by a few steps, so each pixel may match its picture a pixel
// away and a few steps off: a missing background, a control moved or missing
// still fails, which the faults below show. The icon gives at every size what
// the build's renderings of its SVG give.

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QTest>

#include "driver.h"
#include "window/form1.h"

namespace {

// What the reference pictures were drawn with.
const QString referenceFamily = QStringLiteral("DejaVu Sans");

// How far a pixel of the window may be from its match in the picture.
constexpr int pixelsAside = 1;
constexpr int stepsOff = 8; // in each channel, of 255

struct Pick
{
    QString box;
    QString text;
};

enum class Fault {
    backgroundUnpainted,
    movedTwoPixels,
    hidden,
};

// Eats the paint events of the widget it watches.
class NoPaint final : public QObject
{
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        return event->type() == QEvent::Paint;
    }
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= stepsOff && std::abs(qGreen(a) - qGreen(b)) <= stepsOff &&
           std::abs(qBlue(a) - qBlue(b)) <= stepsOff;
}

// The pixels of a that have no near pixel in b within pixelsAside, and the
// rectangle around them.
struct Strays
{
    int count = 0;
    QRect around;
};

Strays strays(const QImage& a, const QImage& b)
{
    // The same place first, where nearly every pixel matches.
    QList<QPoint> aside{{0, 0}};
    for (int dy = -pixelsAside; dy <= pixelsAside; ++dy)
        for (int dx = -pixelsAside; dx <= pixelsAside; ++dx)
            if (dx != 0 || dy != 0)
                aside.append({dx, dy});
    Strays found;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pixel = a.pixel(x, y);
            const bool matched = std::any_of(aside.begin(), aside.end(), [&](QPoint d) {
                const QPoint at(x + d.x(), y + d.y());
                return b.valid(at) && near(pixel, b.pixel(at));
            });
            if (!matched) {
                ++found.count;
                found.around |= QRect(x, y, 1, 1);
            }
        }
    return found;
}

// What differs between the two both ways round, or nothing.
QString difference(const QImage& seen, const QImage& expected)
{
    if (seen.size() != expected.size())
        return QStringLiteral("the window is %1 x %2, the picture %3 x %4")
            .arg(seen.width())
            .arg(seen.height())
            .arg(expected.width())
            .arg(expected.height());
    const Strays extra = strays(seen, expected);
    const Strays missing = strays(expected, seen);
    if (extra.count == 0 && missing.count == 0)
        return {};
    const QRect around = extra.around | missing.around;
    return QStringLiteral("%1 pixels of the window and %2 of the picture have no match, "
                          "within %3 x %4 at (%5, %6)")
        .arg(extra.count)
        .arg(missing.count)
        .arg(around.width())
        .arg(around.height())
        .arg(around.x())
        .arg(around.y());
}

// The stages hidden at start, with the longest entries in their boxes.
QList<Pick> everyStage()
{
    return {{QStringLiteral("firstq"), QStringLiteral("Q5")},
            {QStringLiteral("firsttype"), QStringLiteral("Personal armor")},
            {QStringLiteral("secondtype"), QStringLiteral("Weapon upgrade")},
            {QStringLiteral("thirdtype"), QStringLiteral("Lucky charm")},
            {QStringLiteral("wantedeq"), QStringLiteral("Weapon upgrade")}};
}

// Shows the window as the pictures were taken and makes the picks in it.
void showWith(Form1& form, const QList<Pick>& picks)
{
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.devicePixelRatioF(), 1.0);
    for (const Pick& p : picks)
        support::pick(form.findChild<QComboBox*>(p.box), p.text);
}

// Why the pictures do not show this platform, or nothing.
QString otherPlatform()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return QStringLiteral("Tahoma is installed: the pictures show the system's sans font");
    const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (sans != referenceFamily)
        return QStringLiteral("the system's sans font is %1, the pictures show %2")
            .arg(sans, referenceFamily);
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return QStringLiteral("the pictures show the offscreen platform");
    return {};
}

} // namespace

Q_DECLARE_METATYPE(QList<Pick>)
Q_DECLARE_METATYPE(Fault)

class TestFirstFrame final : public QObject
{
    Q_OBJECT

private slots:
    void windowAsSeen_data();
    void windowAsSeen();
    void faultsDiffer_data();
    void faultsDiffer();
    void iconAtEverySize_data();
    void iconAtEverySize();
};

void TestFirstFrame::windowAsSeen_data()
{
    QTest::addColumn<QList<Pick>>("picks");
    QTest::addColumn<QString>("picture");

    QTest::newRow("first frame") << QList<Pick>{} << QStringLiteral(":/firstframe.png");
    QTest::newRow("every stage shown") << everyStage() << QStringLiteral(":/everystage.png");
}

void TestFirstFrame::windowAsSeen()
{
    QFETCH(QList<Pick>, picks);
    QFETCH(QString, picture);

    if (const QString reason = otherPlatform(); !reason.isEmpty())
        QSKIP(qPrintable(reason));

    Form1 form;
    showWith(form, picks);
    if (QTest::currentTestFailed())
        return;

    const QImage expected(picture);
    QVERIFY2(!expected.isNull(), qPrintable(picture));
    const QImage seen = form.grab().toImage().convertToFormat(expected.format());
    if (const QString differs = difference(seen, expected); !differs.isEmpty()) {
        // Left behind for a look, and as the new picture should the change be meant.
        const QString kept = QDir::temp().filePath(QStringLiteral("tst_firstframe-") +
                                                   QFileInfo(picture).fileName());
        seen.save(kept);
        QFAIL(qPrintable(QStringLiteral("the window differs from %1: %2; what it showed is in %3")
                             .arg(picture, differs, kept)));
    }
}

void TestFirstFrame::faultsDiffer_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("control");

    QTest::newRow("no background") << Fault::backgroundUnpainted << QStringLiteral("centralwidget");
    QTest::newRow("calculate moved") << Fault::movedTwoPixels << QStringLiteral("calc");
    QTest::newRow("the frame of stats moved") << Fault::movedTwoPixels << QStringLiteral("wanted");
    QTest::newRow("a label moved") << Fault::movedTwoPixels << QStringLiteral("Label1");
    QTest::newRow("calculate missing") << Fault::hidden << QStringLiteral("calc");
    QTest::newRow("a stat missing") << Fault::hidden << QStringLiteral("eco");
    QTest::newRow("a type box missing") << Fault::hidden << QStringLiteral("thirdtype");
    QTest::newRow("a label missing") << Fault::hidden << QStringLiteral("q");
}

void TestFirstFrame::faultsDiffer()
{
    QFETCH(Fault, fault);
    QFETCH(QString, control);

    if (const QString reason = otherPlatform(); !reason.isEmpty())
        QSKIP(qPrintable(reason));

    Form1 form;
    showWith(form, everyStage());
    if (QTest::currentTestFailed())
        return;
    auto* widget = form.findChild<QWidget*>(control);
    QVERIFY2(widget && widget->isVisible(), qPrintable(control));
    NoPaint noPaint;
    switch (fault) {
    case Fault::backgroundUnpainted:
        // What lies beneath shows instead, not what the pixmap held before.
        widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
        widget->installEventFilter(&noPaint);
        break;
    case Fault::movedTwoPixels:
        widget->move(widget->pos() + QPoint(2, 0));
        break;
    case Fault::hidden:
        widget->hide();
        break;
    }

    const QImage expected(QStringLiteral(":/everystage.png"));
    QVERIFY(!expected.isNull());
    const QImage seen = form.grab().toImage().convertToFormat(expected.format());
    const QString differs = difference(seen, expected);
    QVERIFY2(!differs.isEmpty(), "the window with the fault passed for its picture");
    qInfo("%s", qPrintable(differs));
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

    // The build's renderings of the SVG, one at each of the icon's sizes, as
    // an icon of pixmaps: Qt chooses among them as it does in the window's.
    QIcon rendered;
    for (int picture : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap(QStringLiteral(":/globe-%1.png").arg(picture));
        QCOMPARE(pixmap.size(), QSize(picture, picture));
        rendered.addPixmap(pixmap);
    }
    const Form1 form;
    const QIcon icon = form.windowIcon();

    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        QCOMPARE(icon.availableSizes(mode), rendered.availableSizes(mode));
        QCOMPARE(icon.actualSize(QSize(size, size), mode),
                 rendered.actualSize(QSize(size, size), mode));
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            const QPixmap drawn = icon.pixmap(QSize(size, size), ratio, mode);
            const QPixmap expected = rendered.pixmap(QSize(size, size), ratio, mode);
            QCOMPARE(drawn.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     expected.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
}

QTEST_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
