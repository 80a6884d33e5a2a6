#include "firstpaint.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>

#include <time.h>
#include <unistd.h>

namespace {

double nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Field 22 of /proc/self/stat: the start in clock ticks after boot. The
// second field is the program's name in parentheses and may hold blanks.
double startedAfterBootNs()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::string field;
    std::size_t pos = close + 2; // field 3 begins after ") "
    for (int n = 3; n <= 22; ++n) {
        const auto end = line.find(' ', pos);
        field = line.substr(pos, end - pos);
        pos = end + 1;
    }
    return std::stod(field) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double sinceLaunchMs()
{
    const QByteArray launch = qgetenv("VANTOREL_BENCH_LAUNCH_NS");
    bool ok = false;
    const qlonglong launchNs = launch.toLongLong(&ok);
    if (ok)
        return (nanoseconds(CLOCK_MONOTONIC) - static_cast<double>(launchNs)) / 1e6;
    return (nanoseconds(CLOCK_BOOTTIME) - startedAfterBootNs()) / 1e6;
}

} // namespace

FirstPaint::FirstPaint(QWidget& window)
{
    window.installEventFilter(this);
    if (auto* main = qobject_cast<QMainWindow*>(&window); main && main->centralWidget())
        main->centralWidget()->installEventFilter(this);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        m_paintMs = sinceLaunchMs();
        // Runs once the paint that has just begun, children and flush included, is over.
        QMetaObject::invokeMethod(this, &FirstPaint::frameDone, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaint::frameDone()
{
    const double frameMs = sinceLaunchMs();
    std::printf("first_paint_ms=%.3f frame_ms=%.3f qt=%s\n", m_paintMs, frameMs, qVersion());
    std::fflush(stdout);
    QCoreApplication::quit();
}
