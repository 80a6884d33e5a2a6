// The design's fonts, fitted over the window's controls, come out at the
// largest sizes at which every text fits: the expected sizes below were
// measured with Debian's DejaVu fonts.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "driver.h"
#include "ui_form1.h"
#include "window/designfonts.h"
#include "window/form1.h"

namespace {

// The controls as the design makes them, before the window sizes its labels
// to their texts, holding what the window shows: the entries of its list
// boxes and the captions of its check boxes.
struct Design
{
    Design()
    {
        ui.setupUi(&window);
        const Form1 form;
        for (const QComboBox* box : form.findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i)
                window.findChild<QComboBox*>(box->objectName())->addItem(box->itemText(i));
        for (const QCheckBox* box : form.findChildren<QCheckBox*>())
            window.findChild<QCheckBox*>(box->objectName())->setText(box->text());
        // The wanted-type box may come to hold any type.
        for (int i = 0; i < ui.firsttype->count(); ++i)
            types << ui.firsttype->itemText(i);
    }

    QMainWindow window;
    Ui::Form1 ui;
    QStringList types;
};

using support::pick;

} // namespace

class TestDesignFonts final : public QObject
{
    Q_OBJECT

private slots:
    void windowFitsThisMachinesSans();
    void fitted_data();
    void fitted();
    void nothingFits_data();
    void nothingFits();
};

void TestDesignFonts::windowFitsThisMachinesSans()
{
    if (QFontDatabase::hasFamily("Tahoma"))
        QSKIP("Tahoma is installed: the design's font is used");
    const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (sans != "DejaVu Sans")
        QSKIP(qPrintable("the sizes were measured with DejaVu Sans, the system's sans is " + sans));

    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The stats frame has its font once it is shown.
    pick(form.findChild<QComboBox*>("firstq"), "Q1");
    pick(form.findChild<QComboBox*>("firsttype"), "Helmet");
    pick(form.findChild<QComboBox*>("secondtype"), "Pants");
    pick(form.findChild<QComboBox*>("thirdtype"), "Shoes");
    const QFont client = form.centralWidget()->font();
    const QFont stats = form.findChild<QGroupBox*>("wanted")->font();
    QCOMPARE(QFontInfo(client).family(), sans);
    QCOMPARE(client.pointSizeF(), 12.25);
    QCOMPARE(QFontInfo(stats).family(), sans);
    QCOMPARE(stats.pointSizeF(), 10.75);
    // A list box's entries, once it shows them, have the list box's font.
    for (QComboBox* box : form.findChildren<QComboBox*>())
        QCOMPARE(box->view()->font(), client);
    // The window and its menu bar keep the desktop's font.
    QCOMPARE(form.font(), QApplication::font());
    QVERIFY(!form.testAttribute(Qt::WA_SetFont));
}

void TestDesignFonts::fitted_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("clientDesigned");
    QTest::addColumn<double>("statsDesigned");
    QTest::addColumn<double>("client");
    QTest::addColumn<double>("stats");

    // A family that is installed is kept, as Tahoma is where it is installed.
    QTest::newRow("serif at the design's sizes")
        << "DejaVu Serif"
        << "DejaVu Serif" << 14.25 << 12.0 << 12.25 << 10.75;
    QTest::newRow("serif from far above") << "DejaVu Serif"
                                          << "DejaVu Serif" << 20.0 << 16.0 << 12.25 << 10.75;
    QTest::newRow("mono at the design's sizes")
        << "DejaVu Sans Mono"
        << "DejaVu Sans Mono" << 14.25 << 12.0 << 10.0 << 10.0;
    QTest::newRow("mono from closer") << "DejaVu Sans Mono"
                                      << "DejaVu Sans Mono" << 12.0 << 11.0 << 10.0 << 10.0;
    QTest::newRow("sans small enough as designed") << "DejaVu Sans"
                                                   << "DejaVu Sans" << 11.0 << 9.0 << 11.0 << 9.0;

    // A missing family is stood in for by the system's sans, whose search
    // begins below the design's size: the answer is still the largest size
    // that fits, wherever that is.
    const QString missing = "Vantorel Missing Sans";
    QTest::newRow("stand-in as designed")
        << missing << "DejaVu Sans" << 14.25 << 12.0 << 12.25 << 10.75;
    QTest::newRow("stand-in from far above")
        << missing << "DejaVu Sans" << 20.0 << 16.0 << 12.25 << 10.75;
    QTest::newRow("stand-in just above the answers")
        << missing << "DejaVu Sans" << 12.5 << 11.0 << 12.25 << 10.75;
    QTest::newRow("stand-in at the answers")
        << missing << "DejaVu Sans" << 12.25 << 10.75 << 12.25 << 10.75;
    QTest::newRow("stand-in small enough as designed")
        << missing << "DejaVu Sans" << 11.0 << 9.0 << 11.0 << 9.0;
}

void TestDesignFonts::fitted()
{
    QFETCH(QString, family);
    QFETCH(QString, shown);
    QFETCH(double, clientDesigned);
    QFETCH(double, statsDesigned);
    QFETCH(double, client);
    QFETCH(double, stats);
    if (family == shown && !QFontDatabase::hasFamily(family))
        QSKIP(qPrintable(family + " is not installed (Debian's fonts-dejavu-core)"));
    const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (family != shown && sans != shown)
        QSKIP(
            qPrintable("the sizes were measured with " + shown + ", the system's sans is " + sans));

    Design design;
    const QFont clientFont =
        fitDesignFont(*design.ui.centralwidget, {family, clientDesigned},
                      {{design.ui.wantedeq, design.types}}, {design.ui.wanted});
    const QFont statsFont = fitDesignFont(*design.ui.wanted, {family, statsDesigned});
    QCOMPARE(QFontInfo(clientFont).family(), shown);
    QCOMPARE(clientFont.pointSizeF(), client);
    QCOMPARE(QFontInfo(statsFont).family(), shown);
    QCOMPARE(statsFont.pointSizeF(), stats);
}

void TestDesignFonts::nothingFits_data()
{
    QTest::addColumn<QString>("family");

    QTest::newRow("designed family installed") << "DejaVu Sans";
    QTest::newRow("designed family missing") << "Vantorel Missing Sans";
}

void TestDesignFonts::nothingFits()
{
    QFETCH(QString, family);

    QWidget root;
    QLabel tiny("Wide text", &root);
    tiny.setGeometry(0, 0, 2, 2);
    QCOMPARE(fitDesignFont(root, {family, 14.25}).pointSizeF(), 6.0);
}

QTEST_MAIN(TestDesignFonts)
#include "tst_designfonts.moc"
