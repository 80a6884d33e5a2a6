// Text stays readable whatever the desktop's palette: the labels drawn on the
// light background picture keep dark text, and the opaque frame follows the
// palette with its check boxes.

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "driver.h"
#include "window.h"

using support::pick;

namespace {

// A dark colour scheme as desktops ship them.
QPalette darkPalette()
{
    const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1), base(0x23, 0x26, 0x29),
        dimmed(0x6e, 0x71, 0x75);
    // Derives a full palette from the window colour, so roles not set below still get a shade that
    // suits it.
    QPalette palette(window);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        palette.setColor(role, window);
    palette.setColor(QPalette::Base, base);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    // Must come after the loop above: setting a role without naming a group sets it for the
    // disabled group too and would overwrite the dimmed colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

double luminance(QRgb rgb)
{
    // Undoes the sRGB curve for one channel. Dark values lie on a straight piece: 10 gives 10 /
    // 255 = 0.0392 and is divided by 12.92, while 11 gives 0.0431 and takes the power.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// The WCAG contrast ratio, from 1 (none) to 21 (black on white).
double contrast(QRgb a, QRgb b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The least contrast the colour has against any pixel of the area.
double leastContrast(QRgb colour, const QImage& image, const QRect& area)
{
    // Starts at the greatest possible ratio, so an area without pixels returns 21. QRect's bottom
    // and right are the last row and column inside it, hence the <= in the loops.
    double least = 21.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            least = std::min(least, contrast(colour, image.pixel(x, y)));
    return least;
}

// Wants an exact match and ignores alpha. Smoothed glyph edges blend with the background and do
// not count, but one fully covered pixel is enough.
bool drawnIn(QRgb colour, const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

constexpr double readable = 4.5; // WCAG AA for normal text

} // namespace

class TestDarkTheme final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void labelsOnThePicture_data();
    void labelsOnThePicture();
    void frameText_data();
    void frameText();

private:
    // Called by the tests themselves rather than from init(), because the scheme comes from the
    // data row.
    void open(const QString& scheme);

    Form1& form() const { return window->form(); }

    std::unique_ptr<support::Window> window;
    // The central widget as open() last painted it; positions must be in that widget's coordinates
    // before they are looked up here.
    QImage shot;
};

void TestDarkTheme::initTestCase()
{
    // One fixed style that paints from the palette, so the result does not depend on the style of
    // the desktop running the test.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void TestDarkTheme::cleanup()
{
    // Destroys the window after each row, before open() changes the application's palette for the
    // next one.
    window.reset();
}

// The palette is the application's before the window exists, as a desktop
// theme's is.
void TestDarkTheme::open(const QString& scheme)
{
    QApplication::setPalette(scheme == "dark" ? darkPalette()
                                              : QApplication::style()->standardPalette());
    window = std::make_unique<support::Window>();
    // Picks in the order the boxes appear, until the labels under test are shown. Shoes keep
    // flight available; without a lucky charm eco is ruled out, so the frame holds both enabled
    // and dimmed captions.
    pick(window->box("firstq"), "Q4");
    pick(window->box("firsttype"), "Weapon upgrade");
    pick(window->box("secondtype"), "Personal armor");
    pick(window->box("thirdtype"), "Shoes");
    shot = form().centralWidget()->grab().toImage();
    // On a scaled screen the picture would be larger than the widget, and widget coordinates would
    // point at the wrong pixels.
    QCOMPARE(shot.size(), form().centralWidget()->size()); // one pixel per logical pixel
}

void TestDarkTheme::labelsOnThePicture_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("label");

    for (const char* scheme : {"dark", "light"})
        for (const char* label : {"q", "q2", "q3", "Label3", "Label2", "Label1", "lblwantedeq"})
            QTest::addRow("%s: %s", scheme, label) << scheme << label;
}

void TestDarkTheme::labelsOnThePicture()
{
    QFETCH(QString, scheme);
    QFETCH(QString, label);

    open(scheme);
    const QLabel* shown = form().findChild<QLabel*>(label);
    QVERIFY(shown->isVisible());
    // Asks the label which role it paints with, so a label given a role other than the usual one
    // is still judged by its real colour.
    const QRgb text = shown->palette().color(shown->foregroundRole()).rgb();
    // These are the parent's coordinates, used directly on the shot, so the labels must be direct
    // children of the central widget.
    const QRect area = shown->geometry();
    QVERIFY2(drawnIn(text, shot, area), "the text is not drawn in the label's colour");
    // Measured against the bare picture, because the shot contains the text itself, whose contrast
    // with its own colour is 1.
    const QImage picture = QImage(":/background.png").convertToFormat(shot.format());
    const double least = leastContrast(text, picture, area);
    QVERIFY2(least >= readable, qPrintable(QString::number(least)));
}

void TestDarkTheme::frameText_data()
{
    QTest::addColumn<QString>("scheme");

    QTest::newRow("dark") << "dark";
    QTest::newRow("light") << "light";
}

void TestDarkTheme::frameText()
{
    QFETCH(QString, scheme);

    open(scheme);
    const QGroupBox* frame = form().findChild<QGroupBox*>("wanted");
    QWidget* client = form().centralWidget();

    // The frame is opaque: beside the captions it shows one flat colour of the
    // palette's window shade, where the picture would show its curves.
    const QPoint beside = frame->mapTo(client, QPoint(frame->width() - 24, 40));
    const QRgb background = shot.pixel(beside);
    const QRgb shade = frame->palette().color(frame->backgroundRole()).rgb();
    // Allows a slight difference in shade, where the rows below must match the sampled pixel
    // exactly.
    QVERIFY2(contrast(background, shade) < 1.1, qPrintable(QString::number(background, 16)));
    // Samples every seventh row down the same column, which stays clear of the title above and the
    // border below.
    for (int y = 40; y < frame->height() - 24; y += 7)
        QCOMPARE(shot.pixel(frame->mapTo(client, QPoint(frame->width() - 24, y))), background);

    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.subControls = QStyle::SC_GroupBoxLabel;
    option.text = frame->title();
    // The style computes the title's place within the frame; adding the frame's position turns it
    // into coordinates of the shot.
    const QRect title =
        frame->style()
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame)
            .translated(frame->pos());
    const QRgb titleText = frame->palette().color(QPalette::WindowText).rgb();
    QVERIFY2(drawnIn(titleText, shot, title), "the title is not drawn in the palette's colour");
    QVERIFY(contrast(titleText, background) >= readable);

    // Dimmed captions of ruled-out stats are exempt, as WCAG exempts inactive controls.
    int enabled = 0;
    // For these types the rules disable eco, less and find, so those three are passed over here.
    for (const QCheckBox* check : frame->findChildren<QCheckBox*>()) {
        if (!check->isEnabled())
            continue;
        ++enabled;
        const QRgb text = check->palette().color(QPalette::WindowText).rgb();
        // Mapped through the frame, since a check box's own position is relative to its parent and
        // not to the shot.
        const QRect area(check->mapTo(client, QPoint(0, 0)), check->size());
        QVERIFY2(drawnIn(text, shot, area), qPrintable(check->objectName()));
        QVERIFY2(contrast(text, background) >= readable, qPrintable(check->objectName()));
    }
    // Without a minimum, a frame with all its boxes disabled would pass with nothing checked.
    QVERIFY(enabled >= 5);
}

QTEST_MAIN(TestDarkTheme)
#include "tst_darktheme.moc"
