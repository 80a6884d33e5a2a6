// The update check's network side, each against a reference in the same run,
// printed as rows for bench/run:
//  - N checks of a real window against a local page, against curl fetching
//    the same page N times from the same server;
//  - the first check of the real program, fresh, which loads the network
//    module, and its second, against one curl process fetching the page once;
//    and the program's peak memory after that first check, against its peak
//    before the click;
//  - the CPU the process spends in 5 s of a check waiting on a page that never
//    answers, against the same process idle for 5 s.
//
//   bench_network [--runs N] [--checks N] [--wait-runs N] [--curl PATH]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include "drivenprogram.h"
#include "help/updatecheck.h"
#include "httpserver.h"
#include "messages.h"
#include "pages.h"
#include "window.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void printRow(const char* setting, const char* measure, const std::vector<double>& ours,
              const char* referenceName, const std::vector<double>& reference)
{
    const double a = median(ours);
    const double b = median(reference);
    std::printf("row\tnetwork\t%s\t%s\t%.2f\t%.2f\t%s\t%.2f\t%.2f\t%s\n", setting, measure, a,
                *std::min_element(ours.begin(), ours.end()), referenceName, b,
                *std::min_element(reference.begin(), reference.end()),
                b > 0 ? qPrintable(QString::number(a / b, 'f', 2)) : "n/a");
}

// Runs the event loop until done() turns true, so that the in-process server answers.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    support::clearProxyEnvironment();

    int runs = 15;
    int checks = 20;
    int waitRuns = 3;
    QString curl = QStandardPaths::findExecutable("curl");
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--checks")
            checks = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--wait-runs")
            waitRuns = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--curl")
            curl = args[i + 1];
        else
            qFatal("unknown option %s", qPrintable(args[i]));
    }
    if (curl.isEmpty())
        qFatal("curl is needed as the reference");

    support::HttpServer server;
    server.serve(support::versionPath(), support::Reply::html(support::versionPage("101")));
    const QString url = server.url(support::versionPath());

    support::Window window(url);
    QAction* lookForUpdates = window.command("lookforupdates");

    const auto vantorelChecks = [&] {
        const qsizetype before = window.messages().size();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < checks; ++i)
            lookForUpdates->trigger();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (window.texts().size() != before + checks ||
            window.texts().last() != support::newerVersionMessage())
            qFatal("a check did not find the page");
        return ms;
    };
    const auto curlFetches = [&] {
        QStringList curlArgs{"--silent", "--show-error", "--fail", "--noproxy", "*"};
        for (int i = 0; i < checks; ++i)
            curlArgs << url;
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(curl, curlArgs);
        bool ended = false;
        QObject::connect(&process, &QProcess::finished, &process, [&] { ended = true; });
        QObject::connect(&process, &QProcess::errorOccurred, &process, [&] { ended = true; });
        spinUntil([&] { return ended; });
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().constData());
        return ms;
    };

    // One uncounted round of each warms caches and Qt's network machinery.
    vantorelChecks();
    curlFetches();
    std::vector<double> ours;
    std::vector<double> reference;
    for (int i = 0; i < runs; ++i) {
        // Taking turns at going first cancels a drift of the machine.
        if (i % 2) {
            reference.push_back(curlFetches());
            ours.push_back(vantorelChecks());
        } else {
            ours.push_back(vantorelChecks());
            reference.push_back(curlFetches());
        }
    }
    const QByteArray setting = QString("local page, %1 loads").arg(checks).toUtf8();
    printRow(setting.constData(), "wall ms", ours, "curl", reference);
    std::printf("note\tnetwork, local page: %d runs of each, taking turns, after one uncounted "
                "run of each; Vantorel runs \"Look for updates\" in a real window %d times in a "
                "row, curl (one process, started within the time) fetches the same URL %d "
                "times from the same in-process server\n",
                runs, checks, checks);

    // The real program, started afresh for each run: its first check maps the
    // network module, its second finds it there. Its page comes through the
    // same server as a proxy.
    const help::UpdatePages published = help::publishedPages();
    server.serve(QUrl(published.versionPage).path(),
                 support::Reply::html(support::versionPage("101")));
    std::vector<double> peakBefore;
    std::vector<double> peakAfter;
    const auto freshProgram = [&] {
        const std::optional<support::DrivenRun> run =
            support::runDriven(QStringLiteral(VANTOREL_PROGRAM), server.port(), 2);
        if (!run || run->messages.size() != 2 ||
            run->messages.first() != support::newerVersionMessage(published.downloadPage))
            qFatal("the program's checks did not find the page");
        peakBefore.push_back(run->peakKiBBeforeClick / 1024);
        peakAfter.push_back(run->peakKiBAfterFirst / 1024);
        return std::pair(run->milliseconds[0], run->milliseconds[1]);
    };
    const auto curlOnce = [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(curl, {"--silent", "--show-error", "--fail", "--noproxy", "*", url});
        bool ended = false;
        QObject::connect(&process, &QProcess::finished, &process, [&] { ended = true; });
        QObject::connect(&process, &QProcess::errorOccurred, &process, [&] { ended = true; });
        spinUntil([&] { return ended; });
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().constData());
        return double(clock.nsecsElapsed()) / 1e6;
    };
    freshProgram();
    curlOnce();
    peakBefore.clear();
    peakAfter.clear();
    std::vector<double> first;
    std::vector<double> second;
    reference.clear();
    for (int i = 0; i < runs; ++i) {
        const auto ourRun = [&] {
            const auto [a, b] = freshProgram();
            first.push_back(a);
            second.push_back(b);
        };
        if (i % 2) {
            reference.push_back(curlOnce());
            ourRun();
        } else {
            ourRun();
            reference.push_back(curlOnce());
        }
    }
    printRow("fresh program, first check", "wall ms", first, "curl, one fetch", reference);
    printRow("fresh program, second check", "wall ms", second, "curl, one fetch", reference);
    printRow("fresh program, after first check", "peak RSS MiB", peakAfter, "before the click",
             peakBefore);
    // The first check's goal: no more than a frame (16 ms) over curl's own fetch.
    std::printf("note\tnetwork, fresh program: %d runs of each, taking turns, after one uncounted "
                "run of each; the real program started afresh, under offscreen, chooses \"Look "
                "for updates\" twice (the first loads the network module), timed from the click "
                "to the message, its page through the in-process server as a proxy; curl, "
                "started within the time, fetches the same page once; the first check's median "
                "is %.2f ms over curl's (goal: at most 16 ms, a frame); peak RSS is the "
                "program's VmHWM once the first check's message shows, against the same "
                "before its click\n",
                runs, median(first) - median(reference));

    // The stalled wait: a page that never answers, within the default 15 s deadline.
    constexpr int waitMs = 5000;
    const auto stalledWait = [&] {
        server.serve(support::versionPath(),
                     support::Reply().delivered(support::Reply::Delivery::silent));
        support::Window waiting(url);
        // The window's first paint is not the wait's cost.
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        double start = 0;
        double cpu = 0;
        QTimer::singleShot(0, &waiting.form(), [&] { start = cpuSeconds(); });
        QTimer::singleShot(waitMs, &waiting.form(), [&] {
            cpu = cpuSeconds() - start;
            waiting.form().close(); // ends the wait, silently
        });
        waiting.lookForUpdates();
        if (!waiting.messages().isEmpty())
            qFatal("the stalled check ended before the window closed");
        return cpu * 1000;
    };
    const auto idle = [&] {
        QEventLoop loop;
        const double start = cpuSeconds();
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return (cpuSeconds() - start) * 1000;
    };
    ours.clear();
    reference.clear();
    for (int i = 0; i < waitRuns; ++i) {
        if (i % 2) {
            reference.push_back(idle());
            ours.push_back(stalledWait());
        } else {
            ours.push_back(stalledWait());
            reference.push_back(idle());
        }
    }
    printRow("page never answers, 5 s", "CPU ms (user+sys)", ours, "idle event loop", reference);
    std::printf("note\tnetwork, stalled wait: %d runs of each, taking turns; CPU time of the "
                "whole process (getrusage) over 5 s of a check waiting on a page that never "
                "answers, against the same process with nothing to do for 5 s\n",
                waitRuns);
    return 0;
}
