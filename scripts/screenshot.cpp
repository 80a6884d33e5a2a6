// Shows the window on the X display it is started on, fills it in with the
// keyboard as a user would, and saves what the X server shows of it.

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "window/form1.h"

namespace {

void press(QWidget* widget, Qt::Key key, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }
}

template <typename T = QWidget>
T* control(const Form1& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    if (argc != 2 || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "usage: DISPLAY=:n %s picture.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    Form1 window;
    // A message box would cover the window.
    window.setMessagePresenter([](platform::MessageIcon, const QString&) {});
    window.show();

    // Quality Q1; Pants, Helmet and Vision; six stats; Helmet wanted: 25%.
    press(control(window, "firstq"), Qt::Key_Down);
    press(control(window, "firsttype"), Qt::Key_Down, 5);
    press(control(window, "secondtype"), Qt::Key_Down);
    press(control(window, "thirdtype"), Qt::Key_Down, 2);
    for (const char* stat : {"hit", "str", "max", "dmg", "avoid", "flight"})
        press(control(window, stat), Qt::Key_Space);
    press(control(window, "wantedeq"), Qt::Key_Down, 2);
    control(window, "calc")->setFocus();
    press(control(window, "calc"), Qt::Key_Space);

    int result = 1;
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, &app, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        wait.stop();
        // Lets the first paint reach the server before the grab.
        QTimer::singleShot(500, &app, [&] {
            const QPixmap shot = window.screen()->grabWindow(window.winId());
            result = shot.save(output) ? 0 : 1;
            if (result != 0)
                std::fprintf(stderr, "could not write %s\n", argv[1]);
            QApplication::quit();
        });
    });
    wait.start(50);
    QTimer::singleShot(30'000, &app, [] {
        std::fprintf(stderr, "the window was never shown\n");
        QApplication::quit();
    });
    QApplication::exec();
    return result;
}
