// The fully revealed window at the device pixel ratio of the screen it runs
// on (QT_SCALE_FACTOR, set by ctest): same logical layout, nothing overlapping
// or cut off, pictures drawn sharp.

#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QXmlStreamReader>

#include "driver.h"
#include "window.h"

using support::pick;

namespace {

// An unset or unreadable variable leaves ok false and gives 1.0, the ratio of an unscaled screen;
// "1.5" gives 1.5. Expected sizes and pixels in the tests below are worked out from this value.
qreal askedRatio()
{
    bool ok = false;
    const qreal ratio = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? ratio : 1.0;
}

// 2.0 equals its floor and passes; 1.5 has the floor 1.0 and does not.
bool wholeRatio(qreal ratio)
{
    return ratio == std::floor(ratio);
}

// Each control's place and size in the design.
QMap<QString, QRect> designGeometries()
{
    QFile file(DESIGN);
    // An unreadable file gives an empty map, which designGeometryKept has to refuse itself: a loop
    // over no entries would pass.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QRect> rects;
    QXmlStreamReader xml(&file);
    QString widget;
    // Gathers the numbers of one geometry under their tag names. They are credited to the widget
    // element opened last, so a geometry has to stand before any nested widget.
    QMap<QString, int> rect;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto tag = xml.name();
        if (tag == QLatin1String("widget"))
            widget = xml.attributes().value("name").toString();
        else if (tag == QLatin1String("property") &&
                 xml.attributes().value("name") == QLatin1String("geometry"))
            rect.clear();
        else if (tag == QLatin1String("x") || tag == QLatin1String("y") ||
                 tag == QLatin1String("width") || tag == QLatin1String("height")) {
            rect[tag.toString()] = xml.readElementText().toInt();
            // The four keys arrive one element at a time, so there is no rectangle before the
            // fourth: x 10, y 20, width 100 and height 30 then become QRect(10, 20, 100, 30).
            if (rect.size() == 4)
                rects[widget] = QRect(rect["x"], rect["y"], rect["width"], rect["height"]);
        }
    }
    return rects;
}

const QStringList allTypes{"Helmet", "Vision", "Weapon upgrade", "Offhand",
                           "Pants",  "Shoes",  "Personal armor", "Lucky charm"};

} // namespace

// The tests share one window and one picture of it, both made in initTestCase. They only read
// them, so their order does not matter; a test that changed a control would break the match
// between window and picture for those after it.
class TestLayout final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void runsAtTheAskedRatio();
    void logicalSizeKept();
    void designGeometryKept();
    void pictureDrawnAtItsLogicalSize();
    void iconSharp_data();
    void iconSharp();
    void noControlsOverlap();
    void noTextClipped();
    void systemSansWhereTahomaIsMissing();

private:
    QWidget* client() const { return form().centralWidget(); }
    // Widget positions count from their own parent, so a box inside the frame has to be mapped
    // before it can be compared with one outside: a box at (10, 20) in a frame at (100, 200) lands
    // at (110, 220).
    QRect onClient(const QWidget* widget) const
    {
        return QRect(widget->mapTo(client(), QPoint(0, 0)), widget->size());
    }
    QList<QWidget*> visible() const;

    Form1& form() const { return window->form(); }

    std::unique_ptr<support::Window> window;
    // Held in device pixels with the ratio attached: at ratio 2 it is 1428 by 1082 pixels for a
    // client area of 714 by 541.
    QImage shot;
};

void TestLayout::initTestCase()
{
    window = std::make_unique<support::Window>();
    // The longest entries, and a figure on the bar.
    pick(window->box("firstq"), "Q5");
    pick(window->box("firsttype"), "Personal armor");
    pick(window->box("secondtype"), "Weapon upgrade");
    pick(window->box("thirdtype"), "Personal armor");
    pick(window->box("wantedeq"), "Weapon upgrade");
    support::click(window->stat("dmg"));
    support::click(form().findChild<QPushButton*>("calc"));
    // One message shows that the click on calc was answered, so the picture below is not taken of
    // a window still waiting for its calculation.
    QCOMPARE(window->messages().size(), 1);
    // Grabbed last, so that the picks, the tick and the bar are in it. Only the client area is
    // taken: the menu bar lies outside, and (0, 0) is the corner of the background.
    shot = client()->grab().toImage();
}

void TestLayout::cleanupTestCase()
{
    window.reset();
}

// Looks the controls up by name through all levels of the form, so those inside the frame are
// included.
QList<QWidget*> TestLayout::visible() const
{
    QList<QWidget*> widgets;
    for (const QString& name : support::visibleControls(form()))
        widgets << form().findChild<QWidget*>(name);
    return widgets;
}

// The other tests multiply by askedRatio(); if the window ran at another ratio, their failures
// would mislead. This one names the cause.
void TestLayout::runsAtTheAskedRatio()
{
    QCOMPARE(form().devicePixelRatioF(), askedRatio());
    QCOMPARE(shot.devicePixelRatio(), askedRatio());
}

void TestLayout::logicalSizeKept()
{
    QCOMPARE(client()->size(), QSize(714, 541));
    QCOMPARE(form().size(), QSize(714, 541 + form().menuBar()->height()));
    // The size in device pixels is rounded: at ratio 1.5 the height 811.5 becomes 812.
    QCOMPARE(shot.size(), (QSizeF(714, 541) * askedRatio()).toSize());
}

void TestLayout::designGeometryKept()
{
    const QMap<QString, QRect> design = designGeometries();
    // Three known names prove that the design was found and read before the loop relies on it.
    QVERIFY(design.contains("q") && design.contains("eco") && design.contains("Progress"));
    for (auto it = design.begin(); it != design.end(); ++it) {
        const QWidget* widget = form().findChild<QWidget*>(it.key());
        QVERIFY2(widget, qPrintable(it.key()));
        // Labels keep their place and take the size of their text.
        if (qobject_cast<const QLabel*>(widget))
            QCOMPARE(widget->pos(), it.value().topLeft());
        else
            QCOMPARE(widget->geometry(), it.value());
    }
}

void TestLayout::pictureDrawnAtItsLogicalSize()
{
    const qreal ratio = askedRatio();
    if (!wholeRatio(ratio))
        QSKIP("between whole ratios the picture is scaled; pixels cannot be matched");
    // One picture pixel per device pixel: the sharper copy on a dense screen.
    const QImage picture = QImage(ratio > 1 ? ":/background@2x.png" : ":/background.png")
                               .convertToFormat(shot.format());
    // The picture is larger than the client area, 720 by 590 against 714 by 541, so its right and
    // bottom edges stay out of sight and each point sampled below lies within it.
    QCOMPARE(picture.size(), (QSizeF(720, 590) * ratio).toSize());

    QRegion covered;
    // Two pixels more on each side keep whatever is drawn right at a control's edge out of the
    // comparison.
    for (const QWidget* widget : visible())
        covered += onClient(widget).adjusted(-2, -2, 2, 2);
    int compared = 0;
    for (int y = 0; y < 541; y += 3)
        for (int x = 0; x < 714; x += 3) {
            if (covered.contains(QPoint(x, y)))
                continue;
            // Both images start at the same corner, so one device position serves for both: at
            // ratio 2 the logical point (300, 30) is pixel (600, 60) in each.
            const QPoint device = (QPointF(x, y) * ratio).toPoint();
            if (shot.pixel(device) != picture.pixel(device))
                QFAIL(qPrintable(QString("differs at %1,%2").arg(x).arg(y)));
            ++compared;
        }
    // The grid has 238 by 181 points, 43078 in all. Without this bound the test would pass even if
    // the controls covered nearly everything and hardly a point was compared.
    QVERIFY(compared > 10000);
}

void TestLayout::iconSharp_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("file");

    // The sizes whose pixels at this ratio have a picture of their own.
    const QList<int> pictures{16, 22, 24, 32, 48, 64, 128, 256};
    for (int size : pictures) {
        const qreal device = size * askedRatio();
        // At ratio 1.5, size 16 needs 24 pixels and gets a row, while 22 needs 33 and gets none.
        // The second condition refuses fractions: at 1.1, size 22 needs 24.2, which int() would
        // cut to the existing 24.
        if (pictures.contains(int(device)) && device == int(device))
            QTest::addRow("%d", size) << size << QString(":/globe-%1.png").arg(int(device));
    }
}

void TestLayout::iconSharp()
{
    QFETCH(int, size);
    QFETCH(QString, file);

    const QIcon icon = form().windowIcon();
    QCOMPARE(icon.availableSizes().size(), 8);
    // The size is logical and the ratio is passed along, so 16 at ratio 2 should come back as the
    // 32 pixel picture, not as the 16 pixel one enlarged.
    const QPixmap pixmap = icon.pixmap(QSize(size, size), askedRatio());
    // Compared as the pixmap holds them, premultiplied: a PNG keeps its
    // colours unpremultiplied, and the two differ by rounding where it is
    // nearly transparent.
    const QImage expected = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(pixmap.size(), expected.size());
    QCOMPARE(pixmap.devicePixelRatio(), askedRatio());
    QImage drawn = pixmap.toImage().convertToFormat(expected.format());
    // The picture from the file has ratio 1, and QCOMPARE on images looks at the ratio too; it was
    // checked on the pixmap above.
    drawn.setDevicePixelRatio(1.0);
    QCOMPARE(drawn, expected);
}

void TestLayout::noControlsOverlap()
{
    const QList<QWidget*> widgets = visible();
    // A fixed count, since a control that stayed hidden would drop out of the list and go
    // unchecked. A control added to the window has to be counted here.
    QCOMPARE(widgets.size(), 28);
    for (const QWidget* widget : widgets) {
        const QWidget* parent = widget->parentWidget();
        QVERIFY2(parent->rect().contains(widget->geometry()), qPrintable(widget->objectName()));
    }
    // Labels included; the stat boxes inside the frame against each other.
    for (int i = 0; i < widgets.size(); ++i)
        for (int j = i + 1; j < widgets.size(); ++j) {
            const QWidget* a = widgets[i];
            const QWidget* b = widgets[j];
            // A container always intersects what it holds; that pair is covered by the check
            // against the parent above.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // Controls may touch: a rectangle 10 wide at x 0 ends at pixel 9 and does not
            // intersect one starting at x 10.
            QVERIFY2(!onClient(a).intersects(onClient(b)),
                     qPrintable(a->objectName() + " overlaps " + b->objectName()));
        }
}

void TestLayout::noTextClipped()
{
    for (const QWidget* widget : visible()) {
        const QString name = widget->objectName();
        const QFontMetrics metrics = widget->fontMetrics();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // Measures line breaks in the text as lines of their own, without wrapping, so a label
            // of several lines needs the height of them all.
            const QSize need = metrics.size(0, label->text());
            QVERIFY2(need.width() <= label->width() && need.height() <= label->height(),
                     qPrintable(name));
        } else if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
            // The hint counts the tick mark and its gap along with the text, so the width of the
            // text alone would be too lenient.
            QVERIFY2(check->sizeHint().width() <= check->width(), qPrintable(name));
            QVERIFY2(metrics.height() <= check->height(), qPrintable(name));
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(name));
            QVERIFY2(button->sizeHint().height() <= button->height(), qPrintable(name));
        } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
            // The text is drawn in the edit field and cut off at its edges.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            // The style decides how much of the box the arrow and frame take, so the room left for
            // the text is asked of it rather than guessed from the box's width.
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            // The wanted-type box may come to hold any type.
            QStringList texts = name == "wantedeq" ? allTypes : support::entries(combo);
            for (const QString& text : texts)
                QVERIFY2(metrics.horizontalAdvance(text) <= field.width() &&
                             metrics.height() <= field.height(),
                         qPrintable(name + ": " + text));
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
            QVERIFY2(metrics.horizontalAdvance(frame->title()) < frame->width(), qPrintable(name));
        }
    }
}

void TestLayout::systemSansWhereTahomaIsMissing()
{
    if (QFontDatabase::hasFamily("Tahoma"))
        QSKIP("Tahoma is installed; the design's font is used");
    // QFontInfo tells the family really used after substitution, whereas the font itself would
    // still give the name that was asked for.
    const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    for (const QWidget* widget : {client(), form().findChild<QWidget*>("wanted")}) {
        QCOMPARE(QFontInfo(widget->font()).family(), sans);
        // Also fails for a font set in pixels, whose point size is -1.
        QVERIFY(widget->font().pointSizeF() >= 6.0);
    }
    // Sizes stay at the design's or below, so that the texts fit.
    QVERIFY(client()->font().pointSizeF() <= 14.25);
    QVERIFY(form().findChild<QWidget*>("wanted")->font().pointSizeF() <= 12.0);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
