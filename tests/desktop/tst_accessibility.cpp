// What a screen reader learns of the window, read through Qt's accessibility
// interfaces, which the AT-SPI bridge hands on unchanged.

#include <memory>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "messages.h"
#include "platform/messagebox.h"
#include "window.h"

using support::pick;

namespace {

// Null when the object is null or has no interface, hence the checks in the tests. Qt keeps the
// interface in its own cache and owns it, so callers must not delete it.
QAccessibleInterface* face(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The labels the control points to. On Linux a screen reader announces a list
// box by its label through this relation, and Qt names the box by its entry.
QStringList labelsOf(QAccessibleInterface* control)
{
    // Stays empty for a control without a label, which lets callers use it as a test for having
    // one.
    QStringList labels;
    for (const auto& [other, relation] : control->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    return labels;
}

// Walks the tree depth first, each child ahead of its own descendants. The name of the starting
// interface is left out and empty names are kept, so a text found in the list really belongs to
// something inside it.
QStringList namesBelow(QAccessibleInterface* iface)
{
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        names << child->text(QAccessible::Name) << namesBelow(child);
    }
    return names;
}

} // namespace

// Lets the enum travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(platform::MessageIcon)

class TestAccessibility final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row as well as before each plain test, so the picks and ticks of one
    // row never reach the next.
    void init();
    void cleanup();

    void listBoxesCarryTheirLabels_data();
    void listBoxesCarryTheirLabels();
    void emptyListBoxNamedByItsLabel_data();
    void emptyListBoxNamedByItsLabel();
    void namedControls_data();
    void namedControls();
    void everyVisibleControlIsAnnounced();
    void hiddenControlsAreInvisible();
    void lockedAndRuledOutControlsAreDisabled();
    void barReportsTheChance();
    void messageBoxExposesItsText_data();
    void messageBoxExposesItsText();

private:
    // The default type finds a control by object name whatever its class, which is enough for its
    // interface; a concrete type is needed to read the widget itself. Null when the name or the
    // type does not match.
    template <typename T = QWidget>
    T* control(const QString& name) const
    {
        return window->form().findChild<T*>(name);
    }
    void revealAll();

    std::unique_ptr<support::Window> window;
};

void TestAccessibility::init()
{
    window = std::make_unique<support::Window>();
}

void TestAccessibility::cleanup()
{
    window.reset();
}

// Follows the order in which the window uncovers its boxes: the first type appears after a quality
// is picked, while the second type is still hidden at that point. Picking in another order would
// address boxes that are not shown yet. The wanted type is left without a choice, which the test
// of empty boxes depends on.
void TestAccessibility::revealAll()
{
    pick(control<QComboBox>("firstq"), "Q2");
    pick(control<QComboBox>("firsttype"), "Pants");
    pick(control<QComboBox>("secondtype"), "Helmet");
    pick(control<QComboBox>("thirdtype"), "Vision");
}

void TestAccessibility::listBoxesCarryTheirLabels_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("description");

    QTest::newRow("first quality") << "firstq"
                                   << "Equ to merge : Q:"
                                   << "first piece";
    QTest::newRow("second quality") << "secondq"
                                    << "Q:"
                                    << "second piece";
    QTest::newRow("third quality") << "thirdq"
                                   << "Q:"
                                   << "third piece";
    QTest::newRow("first type") << "firsttype"
                                << "Type:"
                                << "first piece";
    QTest::newRow("second type") << "secondtype"
                                 << "Type:"
                                 << "second piece";
    QTest::newRow("third type") << "thirdtype"
                                << "Type:"
                                << "third piece";
    QTest::newRow("wanted type") << "wantedeq"
                                 << "I want this type :"
                                 << "the wanted type";
}

void TestAccessibility::listBoxesCarryTheirLabels()
{
    QFETCH(QString, box);
    QFETCH(QString, label);
    QFETCH(QString, description);

    revealAll();
    // Gives the wanted type an entry too, so that its value below is compared with a real text and
    // not with an empty one.
    pick(control<QComboBox>("wantedeq"), "Helmet");
    const auto* combo = control<QComboBox>(box);
    QAccessibleInterface* iface = face(control(box));
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    // Comparing whole lists fails on a missing label and also on a second one attached to the same
    // box.
    QCOMPARE(labelsOf(iface), QStringList{label});
    // Tells the three pieces' boxes apart, which their equal labels cannot.
    QCOMPARE(iface->text(QAccessible::Description), description);
    // A box with a chosen entry may be named by its label or by that entry. For a box without an
    // entry the label is the one accepted name, which emptyListBoxNamedByItsLabel() checks.
    const QString name = iface->text(QAccessible::Name);
    QVERIFY2(name == label || name == combo->currentText(), qPrintable(name));
    QCOMPARE(iface->text(QAccessible::Value), combo->currentText());
}

void TestAccessibility::emptyListBoxNamedByItsLabel_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("label");

    QTest::newRow("quality before any pick") << "firstq"
                                             << "Equ to merge : Q:";
    QTest::newRow("wanted type after the types") << "wantedeq"
                                                 << "I want this type :";
}

void TestAccessibility::emptyListBoxNamedByItsLabel()
{
    QFETCH(QString, box);
    QFETCH(QString, label);

    // The wanted type is hidden until the three types are chosen. The quality box must be tested
    // before any pick, since revealAll() would fill it.
    if (box == "wantedeq")
        revealAll();
    // Guards the premise: with an entry chosen, the name could come from that entry and the next
    // check would mean something else.
    QCOMPARE(control<QComboBox>(box)->currentText(), QString());
    QCOMPARE(face(control(box))->text(QAccessible::Name), label);
}

void TestAccessibility::namedControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("button") << "calc" << QAccessible::Button << "calculate";
    QTest::newRow("progress bar") << "Progress" << QAccessible::ProgressBar << "chance";
    QTest::newRow("frame") << "wanted" << QAccessible::Grouping << "I like these stats :";
    // Two captions are spelled out here as fixed texts; everyVisibleControlIsAnnounced() compares
    // the visible check boxes with their own widgets' texts.
    const std::initializer_list<std::pair<const char*, const char*>> stats{
        {"find", "chance to find a weapon"},
        {"avoid", "increase chance to avoid damage"},
    };
    for (const auto& [object, caption] : stats)
        QTest::addRow("check box %s", object) << object << QAccessible::CheckBox << caption;
    QTest::newRow("label") << "lblwantedeq" << QAccessible::StaticText << "I want this type :";
}

void TestAccessibility::namedControls()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);

    revealAll();
    QAccessibleInterface* iface = face(control(name));
    QVERIFY(iface);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), accessibleName);
}

void TestAccessibility::everyVisibleControlIsAnnounced()
{
    revealAll();
    // Collects the names instead of stopping at the first, so one failure lists all the silent
    // controls.
    QStringList unnamed;
    for (const QString& name : support::visibleControls(window->form())) {
        QAccessibleInterface* iface = face(control(name));
        QVERIFY(iface);
        QVERIFY2(!iface->state().invisible, qPrintable(name));
        // A control counts as announced if it has a name of its own or a label pointing to it; one
        // of the two is enough.
        if (iface->text(QAccessible::Name).isEmpty() && labelsOf(iface).isEmpty())
            unnamed << name;
        // Each check box goes by its own caption, the stat it stands for.
        if (const auto* check = qobject_cast<QCheckBox*>(control(name))) {
            QCOMPARE(iface->role(), QAccessible::CheckBox);
            QCOMPARE(iface->text(QAccessible::Name), check->text());
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));

    // The menu bar and the Help menu's commands are announced by their captions.
    QAccessibleInterface* bar = face(window->form().menuBar());
    QCOMPARE(bar->role(), QAccessible::MenuBar);
    // The single child makes the first action below certain to be the Help menu.
    QCOMPARE(bar->childCount(), 1);
    QCOMPARE(bar->child(0)->text(QAccessible::Name), QString("Help"));
    // The commands are read from the menu's interface without opening the menu, and their order is
    // part of the comparison.
    QAccessibleInterface* menu = face(window->form().menuBar()->actions().first()->menu());
    QStringList commands;
    for (int i = 0; i < menu->childCount(); ++i)
        commands << menu->child(i)->text(QAccessible::Name);
    QCOMPARE(commands, (QStringList{"Look for updates", "Developers next app"}));
}

void TestAccessibility::hiddenControlsAreInvisible()
{
    // Before any pick, these must be hidden from a screen reader as they are from the eye, or it
    // would lead the user to controls that cannot be reached.
    for (const char* name :
         {"firsttype", "secondq", "Label3", "wanted", "calc", "Progress", "wantedeq", "eco"})
        QVERIFY2(face(control(name))->state().invisible, name);
    QVERIFY(!face(control("firstq"))->state().invisible);

    // One pick uncovers one step: the first type appears, the second waits for a choice in the
    // first.
    pick(control<QComboBox>("firstq"), "Q1");
    QVERIFY(!face(control("firsttype"))->state().invisible);
    QVERIFY(face(control("secondtype"))->state().invisible);
}

void TestAccessibility::lockedAndRuledOutControlsAreDisabled()
{
    revealAll();
    // The second and third quality are shown but locked, so they must be reported as disabled
    // rather than invisible; the first stays open for choosing.
    for (const char* name : {"secondq", "thirdq"})
        QVERIFY2(face(control(name))->state().disabled, name);
    QVERIFY(!face(control("firstq"))->state().disabled);

    // Three lucky charms rule out six stats.
    pick(control<QComboBox>("firsttype"), "Lucky charm");
    pick(control<QComboBox>("secondtype"), "Lucky charm");
    pick(control<QComboBox>("thirdtype"), "Lucky charm");
    // The first four are ruled out by the third charm; statrules() disables less and find whatever
    // the types are.
    for (const char* name : {"max", "dmg", "str", "hit", "less", "find"})
        QVERIFY2(face(control(name))->state().disabled, name);
    // One charm is enough to make eco available. It starts unticked, so a single click leaves it
    // ticked, and the state must carry both facts: that it can be ticked and that it is.
    support::click(control("eco"));
    const QAccessible::State eco = face(control("eco"))->state();
    QVERIFY(!eco.disabled);
    QVERIFY(eco.checkable && eco.checked);
}

void TestAccessibility::barReportsTheChance()
{
    revealAll();
    // Pants, Helmet and Vision rule out eco, less and find, leaving 8 of the 11 stats enabled. Six
    // ticks give 6 / 8 = 0.75, Helmet matches one type of three, and 0.75 * 1/3 * 100 is 25.
    for (const char* name : {"hit", "str", "max", "dmg", "avoid", "flight"})
        support::click(control(name));
    pick(control<QComboBox>("wantedeq"), "Helmet");
    support::click(control("calc"));
    // Exactly one message shows that the click went through to a result, so the bar is read after
    // the calculation.
    QCOMPARE(window->messages().size(), 1);

    // The range matters as much as the value: a reader that speaks percentages works them out from
    // the minimum and maximum.
    QAccessibleValueInterface* value = face(control("Progress"))->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 25);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
}

void TestAccessibility::messageBoxExposesItsText_data()
{
    QTest::addColumn<platform::MessageIcon>("icon");
    QTest::addColumn<QString>("text");

    QTest::newRow("calculation") << platform::MessageIcon::information
                                 << support::chanceMessage(25);
    QTest::newRow("announcement, several lines")
        << platform::MessageIcon::information << support::announcementMessage();
    QTest::newRow("failed update check")
        << platform::MessageIcon::warning << support::tooSlowMessage();
}

void TestAccessibility::messageBoxExposesItsText()
{
    QFETCH(platform::MessageIcon, icon);
    QFETCH(QString, text);

    // Starting values that no proper message box would produce, so the comparisons at the end fail
    // if nothing was read.
    QAccessible::Role role = QAccessible::NoRole;
    QString boxName;
    QStringList childNames;
    // Has to be queued before the box opens, because showing it holds up this function until it is
    // closed. The timer then fires inside the box's own event loop, while the box is the active
    // modal widget.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Everything is copied into the locals while the box is still up; its interface must not
        // be used once the box is gone.
        QAccessibleInterface* iface = face(box);
        role = iface->role();
        boxName = iface->text(QAccessible::Name);
        childNames = namesBelow(iface);
        // Closes the box so that the call below returns; without it the test would wait for a
        // user.
        box->accept();
    });
    platform::showMessageBox(&window->form(), icon, text);

    QCOMPARE(role, QAccessible::AlertMessage);
    // Screen readers speak an alert by its name; the text label and the OK
    // button are there to be read again.
    QCOMPARE(boxName, text);
    QVERIFY2(childNames.contains(text), qPrintable(childNames.join(" | ")));
    QVERIFY2(childNames.contains("OK"), qPrintable(childNames.join(" | ")));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
