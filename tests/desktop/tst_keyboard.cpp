// The window used with the keyboard alone: every key goes where the platform
// would send it, to the open menu or to the focused control.

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "driver.h"
#include "messages.h"
#include "platform/progressbar.h"
#include "qtry.h"
#include "window.h"

namespace {

QWidget* keyTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

QString focused()
{
    const QWidget* widget = QApplication::focusWidget();
    return widget ? widget->objectName() : QString();
}

// Moves through the open menu to the command, as far as one round.
void moveTo(const QMenu* menu, const QString& command)
{
    for (qsizetype i = 0; i <= menu->actions().size(); ++i) {
        if (menu->activeAction() && menu->activeAction()->text() == command)
            return;
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
    }
    QFAIL(qPrintable("no command " + command));
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QWidget* target = keyTarget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }
}

} // namespace

class TestKeyboard final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeCalculation_data();
    void wholeCalculation();
    void f10OpensTheHelpMenu_data();
    void f10OpensTheHelpMenu();
    void altAloneWhereTheStyleOffersIt();

private:
    void activate();
    template <typename T = QWidget>
    T* control(const QString& name) const
    {
        return form().findChild<T*>(name);
    }
    Form1& form() const { return window->form(); }

    // With its real message boxes. A wrong key on the Help menu may start an
    // update check: the window's goes nowhere.
    std::unique_ptr<support::Window> window;
};

void TestKeyboard::init()
{
    window = std::make_unique<support::Window>(support::nowhere(), support::Window::Boxes::real);
    activate();
}

void TestKeyboard::cleanup()
{
    window.reset();
}

void TestKeyboard::activate()
{
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
}

void TestKeyboard::wholeCalculation_data()
{
    QTest::addColumn<Qt::Key>("closeKey");

    QTest::newRow("Return closes the message") << Qt::Key_Return;
    QTest::newRow("Escape closes the message") << Qt::Key_Escape;
    QTest::newRow("Space presses OK") << Qt::Key_Space;
}

void TestKeyboard::wholeCalculation()
{
    QFETCH(Qt::Key, closeKey);

    // An arrow key in a closed list box picks the next entry, as a pick
    // through the drop-down does.
    QCOMPARE(focused(), QString("firstq"));
    press(Qt::Key_Down);
    QCOMPARE(control<QComboBox>("thirdq")->currentText(), QString("Q1"));

    // The locked quality boxes and the hidden type boxes are passed over.
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QString("firsttype"));
    press(Qt::Key_Down, Qt::NoModifier, 5);
    QCOMPARE(control<QComboBox>("firsttype")->currentText(), QString("Pants"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QString("secondtype"));
    press(Qt::Key_Down);
    QCOMPARE(control<QComboBox>("secondtype")->currentText(), QString("Helmet"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QString("thirdtype"));
    press(Qt::Key_Down, Qt::NoModifier, 2);
    QCOMPARE(control<QComboBox>("thirdtype")->currentText(), QString("Vision"));
    QVERIFY(control("calc")->isVisible());

    const QStringList ticks{"hit", "str", "max", "dmg", "avoid", "flight"};
    QStringList passed;
    for (press(Qt::Key_Tab); focused() != "calc" && passed.size() < 20; press(Qt::Key_Tab)) {
        passed << focused();
        if (ticks.contains(focused()))
            press(Qt::Key_Space);
    }
    QCOMPARE(passed, (QStringList{"secondtype", "firsttype", "hit", "str", "max", "dmg", "avoid",
                                  "crit", "miss", "flight"}));
    for (const QString& name : ticks)
        QVERIFY2(control<QCheckBox>(name)->isChecked(), qPrintable(name));

    press(Qt::Key_Tab);
    QCOMPARE(focused(), QString("wantedeq"));
    press(Qt::Key_Down, Qt::NoModifier, 2);
    QCOMPARE(control<QComboBox>("wantedeq")->currentText(), QString("Helmet"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QString("calc"));

    QString shown;
    bool closedByKey = false;
    int waited = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        // The key goes where the platform sends it, once the box has the focus.
        if (QWidget* focus = QApplication::focusWidget(); box->isAncestorOf(focus)) {
            poll.stop();
            QTest::keyClick(focus, closeKey);
            closedByKey = !box->isVisible();
        } else if (++waited < 500) {
            return;
        }
        poll.stop();
        if (box->isVisible())
            box->close(); // keeps a failing test from waiting forever
    });
    poll.start(10);
    press(Qt::Key_Space);
    QVERIFY(!poll.isActive());

    QCOMPARE(shown, support::chanceMessage(25));
    QVERIFY(closedByKey);
    QCOMPARE(control<platform::ProgressBar>("Progress")->value(), 25.0f);
    // Where the keyboard goes on when the window is active again.
    QCOMPARE(form().focusWidget(), control("calc"));
}

void TestKeyboard::f10OpensTheHelpMenu_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("Return chooses")
        << QList<Qt::Key>{Qt::Key_Return} << QStringList{support::announcementMessage()};
    // The first closes the menu, the second leaves the menu bar.
    QTest::newRow("Escape twice leaves it")
        << QList<Qt::Key>{Qt::Key_Escape, Qt::Key_Escape} << QStringList{};
}

void TestKeyboard::f10OpensTheHelpMenu()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QStringList, messages);

    support::MessageLog log(form());
    const QMenu* help = form().menuBar()->actions().first()->menu();
    press(Qt::Key_F10);
    SUPPORT_QTRY(QTRY_VERIFY(help->isVisible()));
    QCOMPARE(QApplication::activePopupWidget(), help);
    moveTo(help, "Developers next app");
    for (Qt::Key key : keys)
        press(key);
    SUPPORT_QTRY(QTRY_VERIFY(!help->isVisible()));

    QCOMPARE(log.texts(), messages);
    QCOMPARE(focused(), QString("firstq")); // back where the user was
}

void TestKeyboard::altAloneWhereTheStyleOffersIt()
{
    // Fusion, the default here, leaves Alt alone to the desktop; the Windows
    // style, like some desktop styles, takes it to the menu bar.
    QStyle* style = QStyleFactory::create("Windows");
    QVERIFY(style);
    QVERIFY(style->styleHint(QStyle::SH_MenuBar_AltKeyNavigation));
    const QString before = QApplication::style()->name();
    window.reset();
    QApplication::setStyle(style); // the application owns it from here
    const auto restore = qScopeGuard([&] {
        window.reset();
        QApplication::setStyle(before);
    });
    window = std::make_unique<support::Window>();
    activate();

    press(Qt::Key_Alt);
    QCOMPARE(form().menuBar()->activeAction(), form().menuBar()->actions().first());
    press(Qt::Key_Down);
    const QMenu* help = form().menuBar()->actions().first()->menu();
    SUPPORT_QTRY(QTRY_VERIFY(help->isVisible()));
    moveTo(help, "Developers next app");
    press(Qt::Key_Return);
    SUPPORT_QTRY(QTRY_VERIFY(!help->isVisible()));
    QCOMPARE(window->texts(), QStringList{support::announcementMessage()});
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
