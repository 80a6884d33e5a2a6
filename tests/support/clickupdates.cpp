// Preloaded into the real program (LD_PRELOAD) by the tests and the network
// benchmark, so that they can drive a program they did not build into
// themselves: once the window is on screen it chooses "Look for updates" the
// number of times VANTOREL_CLICKS says (one by default), and for each check
// prints a line to standard output,
//
//   message<TAB>milliseconds from the click to the message<TAB>text
//
// with CR and LF in the text written as \r and \n. Before the first click it
// prints which of the network libraries the program has mapped so far,
//
//   mapped<TAB>comma-separated names
//
// and at the end the process's peak resident size (Linux's VmHWM) before the
// first click and once the first check's message is shown,
//
//   peak<TAB>KiB before<TAB>KiB after the first check
//
// It closes each message box, then the window, so that the program ends as a
// user would end it. Nothing of this is part of the program.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int pollMs = 2;
constexpr int giveUpMs = 60000;

QMainWindow* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (window && window->isVisible() && window->windowHandle() &&
            window->windowHandle()->isExposed())
            return window;
    }
    return nullptr;
}

QMessageBox* shownMessage()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// What of the network stack the process has mapped (Linux's /proc).
QByteArray mappedNetworkLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return "unknown";
    const QByteArray all = maps.readAll();
    QByteArrayList found;
    for (const char* name : {"libQt6Network.so", "libcurl.so", "libgumbo.so", "libproxy.so",
                             "libgssapi_krb5.so", "libkrb5.so", "libvantorel-web.so"})
        if (all.contains(QByteArray("/") + name))
            found << name;
    return found.join(',');
}

// The process's peak resident size so far, in KiB (Linux's /proc).
long long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray escaped(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t");
    return out;
}

void clickAll()
{
    QMainWindow* window = shownWindow();
    if (!window) {
        QTimer::singleShot(pollMs, qApp, &clickAll);
        return;
    }
    auto* lookForUpdates = window->findChild<QAction*>(QStringLiteral("lookforupdates"));
    if (!lookForUpdates) {
        std::printf("no \"Look for updates\" in the window\n");
        std::fflush(stdout);
        std::_Exit(3);
    }
    const int clicks = std::max(1, qEnvironmentVariableIntValue("VANTOREL_CLICKS"));
    std::printf("mapped\t%s\n", mappedNetworkLibraries().constData());
    static long long peakBefore = 0;
    static long long peakAfterFirst = -1;
    peakBefore = peakKiB();

    // Each message box runs its own event loop inside the click, which is where
    // this timer finds it.
    QElapsedTimer clock;
    auto* answer = new QTimer(qApp);
    answer->setInterval(pollMs);
    QObject::connect(answer, &QTimer::timeout, qApp, [&clock] {
        if (QMessageBox* box = shownMessage()) {
            if (peakAfterFirst < 0)
                peakAfterFirst = peakKiB();
            std::printf("message\t%.3f\t%s\n", double(clock.nsecsElapsed()) / 1e6,
                        escaped(box->text()).constData());
            std::fflush(stdout);
            box->done(QMessageBox::Ok);
        }
    });
    answer->start();
    for (int i = 0; i < clicks; ++i) {
        clock.start();
        lookForUpdates->trigger();
    }
    answer->stop();
    std::printf("peak\t%lld\t%lld\n", peakBefore, peakAfterFirst);
    std::fflush(stdout);
    window->close();
}

void start()
{
    QTimer::singleShot(giveUpMs, qApp, [] {
        std::printf("gave up after %d ms\n", giveUpMs);
        std::fflush(stdout);
        std::_Exit(4);
    });
    clickAll();
}

// Runs while the application object is being made: what it asks for waits
// for the event loop.
void whenRunning()
{
    // Once per process, also when a copy of this library gets loaded later
    // (the tests offer one to the program as a module that is none).
    if (qEnvironmentVariableIsSet("VANTOREL_CLICKING"))
        return;
    qputenv("VANTOREL_CLICKING", "1");
    QMetaObject::invokeMethod(QCoreApplication::instance(), &start, Qt::QueuedConnection);
}

[[maybe_unused]] const bool registered = (qAddPreRoutine(&whenRunning), true);

} // namespace
