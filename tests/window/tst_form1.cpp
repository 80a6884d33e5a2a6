/*
 * Drives the window as a user would and checks what it shows: which controls are visible, enabled
 * and ticked, what the boxes offer, and the chance reported by message and progress bar. init()
 * builds a fresh window before a test function or data row runs and cleanup() destroys it
 * afterwards, so no choice or tick carries over. Picks must go quality, first, second, third type,
 * because one pick reveals the box for the next; chooseTypes() keeps that order. Messages are
 * recorded by the support window instead of shown, except in realMessageBox(), which makes a
 * second window with real boxes.
 */
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "messages.h"
#include "platform/progressbar.h"
#include "window.h"

using support::pick;

namespace {

// The order matters: controlsAtDesignPositions_data() takes a stat's top edge from its index here,
// 500 + 500 * i twips, so "hit" at index 2 is expected at 1500.
const QStringList statNames{"find",  "less", "hit",  "str",    "max", "dmg",
                            "avoid", "crit", "miss", "flight", "eco"};

// Takes the list by value and sorts the copy, so expected names can be written in any order before
// they are compared with support::visibleControls().
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with its rows by name:
// calculate() runs once for each row of calculate_data(). init() and cleanup() are names it knows
// and calls around these runs.
class TestForm1 final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithQualityBoxOnly();
    void fixedClientAreaAndFrame();
    void controlsAtDesignPositions_data();
    void controlsAtDesignPositions();
    void listsComeFromCatalogue();
    void revealStages();
    void programmaticChangesRunNoHandler();
    void qualityIsCopiedAndLocked();
    void threeLuckyCharms();
    void flightFollowsTheTypes();
    void wantedChoiceEmptiedOnEveryTypeChange_data();
    void wantedChoiceEmptiedOnEveryTypeChange();
    void calculate_data();
    void calculate();
    void barKeepsValueAfterTypeChange();
    void realMessageBox();
    void tabOrder();
    void labelsTransparentFrameOpaque();
    void announcement();

private:
    // These shortcuts reach through the window pointer, so they may be used only between init()
    // and cleanup(); outside that span it is null.
    QCheckBox* stat(const QString& name) const { return window->stat(name); }
    QComboBox* box(const QString& name) const { return window->box(name); }
    platform::ProgressBar* progress() const { return window->progress(); }
    Form1& form() const { return window->form(); }
    void chooseTypes(const QString& a, const QString& b, const QString& c);

    std::unique_ptr<support::Window> window;
};

void TestForm1::init()
{
    window = std::make_unique<support::Window>();
}

// Qt Test calls this after a failed test too. Without the reset, init() would build the next
// window while the old one was still alive, and both would be open for a moment.
void TestForm1::cleanup()
{
    window.reset();
}

// Needs a window on which the three type boxes can be revealed in turn: the quality pick shows
// firsttype, and the first and second type show the box after them. The quality is Q1 throughout;
// the tests that care about another one pick it themselves.
void TestForm1::chooseTypes(const QString& a, const QString& b, const QString& c)
{
    pick(box("firstq"), "Q1");
    pick(box("firsttype"), a);
    pick(box("secondtype"), b);
    pick(box("thirdtype"), c);
}

void TestForm1::startsWithQualityBoxOnly()
{
    QCOMPARE(form().windowTitle(), QString("Vantorel 1.00"));
    QVERIFY(!form().windowIcon().isNull());
    QCOMPARE(support::visibleControls(form()), sorted({"q", "firstq"}));
    QCOMPARE(box("firstq")->currentText(), QString());
    QCOMPARE(form().findChild<QLabel*>("q")->text(), QString("Equ to merge : Q:"));

    const QMenuBar* bar = form().menuBar();
    QCOMPARE(bar->actions().size(), 1);
    QCOMPARE(bar->actions().first()->text(), QString("Help"));
    QStringList commands;
    for (const QAction* a : bar->actions().first()->menu()->actions()) {
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(!a->isCheckable());
        commands << a->text();
    }
    QCOMPARE(commands, (QStringList{"Look for updates", "Developers next app"}));

    // focusWidget() is null while no window of the application is active, so the focus can be
    // checked only once activation has gone through.
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    QCOMPARE(QApplication::focusWidget(), box("firstq"));
}

void TestForm1::fixedClientAreaAndFrame()
{
    QCOMPARE(form().centralWidget()->size(), QSize(714, 541));
    // The client area begins right below the menu bar, so the bar's height comes on top of the 541
    // pixels and is not taken from them.
    QCOMPARE(form().centralWidget()->y(), form().menuBar()->height());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form().minimumSize(), form().maximumSize());
    const Qt::WindowFlags flags = form().windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
}

void TestForm1::controlsAtDesignPositions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");

    // Takes left, top, width and height in twips, the unit the design is written in;
    // controlsAtDesignPositions() turns them into pixels.
    const auto row = [](const char* name, int l, int t, int w, int h) {
        QTest::newRow(name) << QString(name) << QRect(l, t, w, h);
    };
    row("WebBrowser1", 61650, 20100, 2190, 1065);
    row("Progress", 5220, 7500, 5415, 450);
    row("wantedeq", 7950, 4350, 2565, 465);
    row("calc", 6945, 6210, 1680, 705);
    row("wanted", 300, 1950, 4800, 6000);
    for (int i = 0; i < statNames.size(); ++i)
        row(qPrintable(statNames[i]), 200, 500 + 500 * i, 4000, 285);
    row("firsttype", 1050, 1050, 2565, 465);
    row("secondtype", 4500, 1050, 2565, 465);
    row("thirdtype", 7950, 1050, 2565, 465);
    row("thirdq", 9690, 300, 825, 465);
    row("secondq", 6240, 300, 825, 465);
    row("firstq", 2790, 300, 825, 465);
}

void TestForm1::controlsAtDesignPositions()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    // 15 twips make a pixel, and edges and sizes are rounded separately. A stat box at left 200
    // with width 4000 gives 13.33 and 266.67, so 13 and 267. geometry() is relative to the parent
    // widget, and so are the rows.
    const auto pixels = [](int t) { return qRound(t / 15.0); };
    const QWidget* w = form().findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), QRect(pixels(twips.x()), pixels(twips.y()), pixels(twips.width()),
                                  pixels(twips.height())));
}

void TestForm1::listsComeFromCatalogue()
{
    // Compared unsorted on purpose: the order of the entries is part of what is checked, and it is
    // not alphabetical.
    const QStringList inOrder{"Helmet", "Vision", "Weapon upgrade", "Offhand",
                              "Pants",  "Shoes",  "Personal armor", "Lucky charm"};
    for (const char* name : {"firsttype", "secondtype", "thirdtype"})
        QCOMPARE(support::entries(box(name)), inOrder);
    for (const char* name : {"firstq", "secondq", "thirdq"})
        QCOMPARE(support::entries(box(name)), (QStringList{"Q1", "Q2", "Q3", "Q4", "Q5"}));
    QCOMPARE(box("wantedeq")->count(), 0);
    QCOMPARE(stat("avoid")->text(), QString("increase chance to avoid damage"));
    QCOMPARE(stat("find")->text(), QString("chance to find a weapon"));
    for (const QString& name : statNames) {
        QVERIFY(stat(name)->isEnabled());
        QCOMPARE(stat(name)->checkState(), Qt::Unchecked);
    }
}

void TestForm1::revealStages()
{
    // Grows with each stage and is compared in full, so a stage that hid an earlier control would
    // fail as surely as one that revealed too much or too little.
    QStringList shown{"q", "firstq"};
    const auto expectShown = [&](const QStringList& more) {
        shown << more;
        QCOMPARE(support::visibleControls(form()), sorted(shown));
    };

    pick(box("firstq"), "Q3");
    expectShown({"q3", "q2", "secondq", "thirdq", "Label3", "firsttype"});
    pick(box("firsttype"), "Helmet");
    expectShown({"secondtype", "Label2"});
    QCOMPARE(box("wantedeq")->count(), 0);
    QVERIFY(stat("less")->isEnabled()); // no rule has run yet
    pick(box("secondtype"), "Vision");
    expectShown({"thirdtype", "Label1"});
    QVERIFY(stat("less")->isEnabled());
    pick(box("thirdtype"), "Offhand");
    expectShown(QStringList{"wanted", "calc", "wantedeq", "lblwantedeq", "Progress"} + statNames);
    QCOMPARE(progress()->value(), 0.0f);
    QCOMPARE(form().findChild<QGroupBox*>("wanted")->title(), QString("I like these stats :"));
    QCOMPARE(form().findChild<QPushButton*>("calc")->text(), QString("calculate"));
}

// setCurrentIndex() emits currentIndexChanged but not activated, which Qt keeps for a choice made
// by the user. Index 2 is Q3, yet the next stage must stay hidden and secondq empty.
void TestForm1::programmaticChangesRunNoHandler()
{
    box("firstq")->setCurrentIndex(2);
    QCOMPARE(support::visibleControls(form()), sorted({"q", "firstq"}));
    QCOMPARE(box("secondq")->currentText(), QString());
}

// A new quality after everything is chosen must reach the two locked boxes and leave the types,
// the tick and the wanted type alone, unlike a new type, which empties the wanted type.
void TestForm1::qualityIsCopiedAndLocked()
{
    chooseTypes("Helmet", "Pants", "Shoes");
    stat("flight")->setChecked(true);
    pick(box("wantedeq"), "Pants");

    pick(box("firstq"), "Q2");
    pick(box("firstq"), "Q4");
    for (const char* name : {"secondq", "thirdq"}) {
        QCOMPARE(box(name)->currentText(), QString("Q4"));
        QVERIFY(box(name)->isVisible());
        QVERIFY(!box(name)->isEnabled());
    }
    QCOMPARE(box("firsttype")->currentText(), QString("Helmet"));
    QCOMPARE(box("thirdtype")->currentText(), QString("Shoes"));
    QVERIFY(stat("flight")->isChecked());
    QCOMPARE(box("wantedeq")->currentText(), QString("Pants"));
}

void TestForm1::threeLuckyCharms()
{
    pick(box("firstq"), "Q5");
    pick(box("firsttype"), "Lucky charm");
    pick(box("secondtype"), "Lucky charm");
    pick(box("thirdtype"), "Lucky charm");
    for (const char* name : {"max", "dmg", "str", "hit", "less", "find"})
        QVERIFY2(!stat(name)->isEnabled(), name);
    for (const char* name : {"eco", "flight", "avoid", "crit", "miss"})
        QVERIFY2(stat(name)->isEnabled(), name);
    // Three boxes hold the same type but it is offered once: the wanted list drops duplicates.
    QCOMPARE(support::entries(box("wantedeq")), QStringList{"Lucky charm"});
    QCOMPARE(box("wantedeq")->currentText(), QString());
}

// Walks one tick through a type change that still allows flight, one that does not, and back.
// Vision in place of Pants keeps the tick because Shoes remain; Offhand in place of Shoes disables
// the box and clears it; bringing Shoes back enables it but does not restore the tick.
void TestForm1::flightFollowsTheTypes()
{
    chooseTypes("Helmet", "Pants", "Shoes");
    support::click(stat("flight"));
    support::click(stat("crit"));
    QVERIFY(stat("flight")->isChecked());

    pick(box("secondtype"), "Vision");
    QVERIFY(stat("flight")->isEnabled());
    QVERIFY(stat("flight")->isChecked());

    pick(box("thirdtype"), "Offhand");
    QVERIFY(!stat("flight")->isEnabled());
    QVERIFY(!stat("flight")->isChecked());

    pick(box("thirdtype"), "Shoes");
    QVERIFY(stat("flight")->isEnabled());
    QVERIFY(!stat("flight")->isChecked());
    QVERIFY(stat("crit")->isChecked()); // the rules never touch it
}

// The offered types follow the order of the boxes without duplicates: Helmet, Helmet, Shoes gives
// Helmet, Shoes. In the other rows Pants is still on offer, and the choice must be emptied all the
// same.
void TestForm1::wantedChoiceEmptiedOnEveryTypeChange_data()
{
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("first box") << "firsttype"
                               << "Vision" << QStringList{"Vision", "Pants", "Shoes"};
    QTest::newRow("second box") << "secondtype"
                                << "Helmet" << QStringList{"Helmet", "Shoes"};
    QTest::newRow("third box") << "thirdtype"
                               << "Helmet" << QStringList{"Helmet", "Pants"};
    // Picking Shoes over Shoes changes no index, so this row fails if the window listens for a
    // changed index instead of for the user's pick.
    QTest::newRow("same type again") << "thirdtype"
                                     << "Shoes" << QStringList{"Helmet", "Pants", "Shoes"};
}

void TestForm1::wantedChoiceEmptiedOnEveryTypeChange()
{
    QFETCH(QString, changed);
    QFETCH(QString, type);
    QFETCH(QStringList, offered);

    chooseTypes("Helmet", "Pants", "Shoes");
    pick(box("wantedeq"), "Pants");
    pick(box(changed), type);
    QCOMPARE(support::entries(box("wantedeq")), offered);
    QCOMPARE(box("wantedeq")->currentIndex(), -1);
    QCOMPARE(box("wantedeq")->currentText(), QString());
}

// The row names give ticked of enabled stats and how many of the three types match the wanted one.
// The expected figures agree with 100 * ticked / enabled * matches / 3 with the fraction cut off:
// 2 of 7 with 1 match is 9.52, so 9, and 5 of 7 with 2 matches is 47.6, so 47.
void TestForm1::calculate_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("percent");

    const QStringList five{"avoid", "crit", "miss", "flight", "eco"};
    QTest::newRow("no wanted type") << QStringList{"Helmet", "Vision", "Offhand"}
                                    << QStringList{"hit", "crit"} << QString() << 0;
    QTest::newRow("nothing ticked")
        << QStringList{"Helmet", "Helmet", "Helmet"} << QStringList{} << "Helmet" << 0;
    QTest::newRow("everything, 5 of 5")
        << QStringList{"Lucky charm", "Lucky charm", "Lucky charm"} << five << "Lucky charm" << 100;
    QTest::newRow("9 of 9, 1 match")
        << QStringList{"Lucky charm", "Helmet", "Vision"}
        << QStringList{"hit", "str", "max", "dmg", "avoid", "crit", "miss", "flight", "eco"}
        << "Vision" << 33;
    QTest::newRow("2 of 7, 1 match") << QStringList{"Helmet", "Vision", "Offhand"}
                                     << QStringList{"hit", "miss"} << "Offhand" << 9;
    QTest::newRow("4 of 9, 2 matches")
        << QStringList{"Lucky charm", "Lucky charm", "Helmet"}
        << QStringList{"eco", "flight", "hit", "str"} << "Lucky charm" << 29;
    QTest::newRow("5 of 7, 2 matches")
        << QStringList{"Helmet", "Offhand", "Helmet"}
        << QStringList{"hit", "str", "max", "dmg", "avoid"} << "Helmet" << 47;
    // From here on the result is a whole number. These rows catch arithmetic that lands a hair
    // below it, where cutting off the fraction would give 59 for 60.
    QTest::newRow("3 of 5, 3 matches is exactly 60")
        << QStringList{"Lucky charm", "Lucky charm", "Lucky charm"}
        << QStringList{"avoid", "eco", "flight"} << "Lucky charm" << 60;
    QTest::newRow("6 of 8, 1 match is exactly 25")
        << QStringList{"Pants", "Helmet", "Vision"}
        << QStringList{"hit", "str", "max", "dmg", "avoid", "flight"} << "Helmet" << 25;
    QTest::newRow("3 of 8, 2 matches is exactly 25")
        << QStringList{"Pants", "Pants", "Helmet"} << QStringList{"hit", "crit", "flight"}
        << "Pants" << 25;
    QTest::newRow("6 of 8, 2 matches is exactly 50")
        << QStringList{"Pants", "Pants", "Helmet"}
        << QStringList{"hit", "str", "max", "dmg", "avoid", "flight"} << "Pants" << 50;
}

void TestForm1::calculate()
{
    QFETCH(QStringList, types);
    QFETCH(QStringList, ticks);
    QFETCH(QString, wanted);
    QFETCH(int, percent);

    chooseTypes(types[0], types[1], types[2]);
    for (const QString& name : ticks)
        support::click(stat(name));
    // An empty wanted type stands for making no choice in the box, which must give 0 percent
    // whatever is ticked.
    if (!wanted.isEmpty())
        pick(box("wantedeq"), wanted);

    const QString expected = support::chanceMessage(percent);
    for (int press = 0; press < 2; ++press) { // the same figures on every press
        support::click(form().findChild<QPushButton*>("calc"));
        // The recorder keeps earlier messages, so the count shows that one press gives exactly one
        // message.
        QCOMPARE(window->messages().size(), press + 1);
        QCOMPARE(window->messages().last().icon, platform::MessageIcon::information);
        QCOMPARE(window->messages().last().text, expected);
        QCOMPARE(progress()->value(), float(percent));
    }
}

// Three of five ticks with three matches give 60. The type change empties the wanted choice but
// leaves the bar as it was; the next press, with nothing wanted, brings it to 0.
void TestForm1::barKeepsValueAfterTypeChange()
{
    chooseTypes("Lucky charm", "Lucky charm", "Lucky charm");
    for (const char* name : {"avoid", "eco", "flight"})
        support::click(stat(name));
    pick(box("wantedeq"), "Lucky charm");
    support::click(form().findChild<QPushButton*>("calc"));
    QCOMPARE(progress()->value(), 60.0f);

    pick(box("secondtype"), "Helmet");
    QCOMPARE(progress()->value(), 60.0f);
    QVERIFY(stat("flight")->isChecked());

    support::click(form().findChild<QPushButton*>("calc"));
    QCOMPARE(window->messages().last().text, support::chanceMessage(0));
    QCOMPARE(progress()->value(), 0.0f);
}

void TestForm1::realMessageBox()
{
    // A window with its own real message boxes, not the recorder.
    support::Window real(support::nowhere(), support::Window::Boxes::real);
    pick(real.box("firstq"), "Q1");
    pick(real.box("firsttype"), "Pants");
    pick(real.box("secondtype"), "Helmet");
    pick(real.box("thirdtype"), "Vision");
    for (const char* name : {"hit", "str", "max", "dmg", "avoid", "flight"})
        support::click(real.stat(name));
    pick(real.box("wantedeq"), "Helmet");

    // Declared outside the lambda because the box can be looked at only while it is open, and the
    // comparisons come after it has closed.
    QString seenText, seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QList<QAbstractButton*> seenButtons;
    bool modal = false;
    // Must be set before the click: the box blocks inside click() until it is dismissed, and the
    // timer fires from the box's own event loop. Return presses OK, which lets click() come back.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        seenButtons = box->buttons();
        modal = box->isModal();
        QCOMPARE(box->standardButton(seenButtons.value(0)), QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Six of eight stats with one match, as in the row of calculate_data() with these types, so
    // 25.
    support::click(real.form().findChild<QPushButton*>("calc"));
    QCOMPARE(seenText, support::chanceMessage(25));
    QCOMPARE(seenTitle, QString());
    QCOMPARE(seenIcon, QMessageBox::Information);
    QCOMPARE(seenButtons.size(), 1);
    QVERIFY(modal);
}

void TestForm1::tabOrder()
{
    chooseTypes("Lucky charm", "Helmet", "Vision");
    pick(box("wantedeq"), "Helmet");
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    // Picking in the boxes may have moved the focus, so the walk is given a fixed start. Fifteen
    // tabs then lead through the other controls and back to firstq, which shows that the chain
    // closes.
    box("firstq")->setFocus();

    // secondq and thirdq are locked, less and find disabled.
    const QStringList expected{"firstq", "thirdtype", "secondtype", "firsttype", "hit",  "str",
                               "max",    "dmg",       "avoid",      "crit",      "miss", "flight",
                               "eco",    "calc",      "wantedeq",   "firstq"};
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);
}

void TestForm1::labelsTransparentFrameOpaque()
{
    chooseTypes("Helmet", "Vision", "Offhand");
    const QImage shot = form().centralWidget()->grab().toImage();
    // Brought to the screenshot's format so that equal colours compare as equal pixel values.
    const QImage picture = QImage(":/background.png").convertToFormat(shot.format());
    const QLabel* label = form().findChild<QLabel*>("lblwantedeq");
    // The label's top-right corner lies beyond its text: the picture shows there.
    const QPoint corner = label->geometry().topRight();
    QCOMPARE(shot.pixel(corner), picture.pixel(corner));

    // Beside the stat boxes the frame shows one flat colour where the picture
    // would show its curves.
    const QWidget* frame = form().findChild<QWidget*>("wanted");
    // A column 24 pixels inside the frame's right edge. The frame is 320 wide, so this is 296 from
    // its left, clear of the stat boxes, which end at 13 + 267 = 280.
    const QPoint first = frame->geometry().topLeft() + QPoint(frame->width() - 24, 40);
    const QRgb fill = shot.pixel(first);
    bool pictureWouldVary = false;
    for (int y = first.y(); y < frame->geometry().bottom() - 24; y += 7) {
        const QPoint p(first.x(), y);
        QCOMPARE(shot.pixel(p), fill);
        pictureWouldVary = pictureWouldVary || picture.pixel(p) != picture.pixel(first);
    }
    // Keeps the loop above from passing for nothing: if the picture were flat along this column, a
    // transparent frame would look like an opaque one.
    QVERIFY(pictureWouldVary);
}

// A quality is picked first so that there is a state to disturb. Two announcements must give two
// messages, not one, and leave the visible controls and the copied quality as they were.
void TestForm1::announcement()
{
    pick(box("firstq"), "Q3");
    const QStringList shownBefore = support::visibleControls(form());
    window->announce();
    window->announce();
    QCOMPARE(window->texts(),
             (QStringList{support::announcementMessage(), support::announcementMessage()}));
    QCOMPARE(window->messages().first().icon, platform::MessageIcon::information);
    QCOMPARE(support::visibleControls(form()), shownBefore);
    QCOMPARE(box("secondq")->currentText(), QString("Q3"));
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the code moc generates
// for it has to be included here, after the class.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
