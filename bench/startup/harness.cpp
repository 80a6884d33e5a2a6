// Starts Vantorel and the bare Qt window alternately, each run a fresh
// process, and prints the time to the first paint and the peak memory of both
// as rows for bench/run (see bench/README.md).
//
//   bench_startup [--platform NAME] [--label TEXT] [--runs N]

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Sample
{
    double paintMs = 0.0;
    double frameMs = 0.0;
    double peakMiB = 0.0;
};

struct Subject
{
    std::string name;
    std::string program;
    std::vector<Sample> samples;
};

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
    std::exit(1);
}

// readlink adds no terminating NUL, so the string is built from the returned length. Keeping
// everything up to and including the last slash turns /b/bench_startup into /b/, to which the
// program's name is added.
std::string besideMe(const char* program)
{
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        die("cannot find my own directory");
    std::string dir(self.data(), static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + program;
}

// A child that never paints must not hang the whole run.
constexpr int timeoutMs = 30000;

// Overwritten by each run, so the closing note names what the last child printed.
std::string qtVersion; // as the children report it

// Spawns one child, drains its output until both pipes end, then reaps it and parses what it
// printed. Any failure leaves through die, so a returned Sample is always filled completely.
Sample runOnce(const Subject& subject, const std::string& platform)
{
    int out[2];
    int err[2];
    // Close-on-exec keeps the four pipe ends out of the started program; the copies that adddup2
    // puts on 1 and 2 do not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        die("pipe2: " + std::string(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> env;
    // Inherited settings of the two variables are dropped, so the child finds one value of each.
    // The lengths 16 and 25 take in the "=", so a longer name that merely begins the same way is
    // passed on.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*e, "VANTOREL_BENCH_LAUNCH_NS=", 25) != 0)
            env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=" + platform);
    env.emplace_back(64, '\0'); // the launch time, written at the last moment
    std::vector<char*> envp;
    // Pointers are taken only once env is complete: a later push_back could move the strings and
    // leave envp dangling.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = subject.program;
    char* argv[] = {program.data(), nullptr};

    timespec launch{};
    // Read after all preparation, so that copying the environment is not charged to the child. The
    // text goes into the reserved 64 bytes in place, which keeps the pointer in envp valid; 12 s
    // and 5 ns become 12000000005.
    clock_gettime(CLOCK_MONOTONIC, &launch);
    std::snprintf(env.back().data(), 64, "VANTOREL_BENCH_LAUNCH_NS=%lld",
                  static_cast<long long>(launch.tv_sec) * 1000000000LL + launch.tv_nsec);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, hence strerror(spawned) below and not errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the harness held a write end, read would never report the end of the stream and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    if (spawned != 0)
        die("cannot start " + program + ": " + std::strerror(spawned));

    std::string text;
    std::string errors;
    // Both pipes are drained together; reading one to its end first could block a child that fills
    // the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready == 0) {
            // Killed and then reaped, so no child outlives the harness or stays a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            die(subject.name + " did not paint within " + std::to_string(timeoutMs) + " ms:\n" +
                errors);
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            die("poll: " + std::string(std::strerror(errno)));
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative fd, which is how a finished pipe drops out. POLLHUP counts as
            // readable because the end of a stream may come without POLLIN; the read then returns
            // 0 and closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? text : errors).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
    // of all children so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4: " + std::string(std::strerror(errno)));
    // The message shows the raw wait status: exit code 3 appears as 768, death by signal 9 as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(subject.name + " ended with status " + std::to_string(status) + ":\n" + errors);

    Sample s;
    char qt[32] = {};
    // Must match the printf in FirstPaint::frameDone, and the line must come first in the output.
    // The width 31 leaves room for the NUL in qt.
    if (std::sscanf(text.c_str(), "first_paint_ms=%lf frame_ms=%lf qt=%31s", &s.paintMs, &s.frameMs,
                    qt) != 3)
        die(subject.name + " printed no first paint: \"" + text + "\"\n" + errors);
    s.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    qtVersion = qt;
    return s;
}

// Sorts its own copy and needs at least one value. 4, 1, 3 gives 3; 4, 1, 3, 2 gives (2 + 3) / 2 =
// 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

using SampleField = double Sample::*;

// Prints median and minimum for each subject, then the ratio of the medians: 120 against 80 gives
// 1.50, and below 1 ours is the smaller.
void printRow(const std::string& setting, const char* measure, const Subject& ours,
              const Subject& reference, SampleField field)
{
    std::vector<double> a;
    std::vector<double> b;
    for (const Sample& s : ours.samples)
        a.push_back(s.*field);
    for (const Sample& s : reference.samples)
        b.push_back(s.*field);
    const double ma = median(a);
    const double mb = median(b);
    std::printf("row\tstartup\t%s\t%s\t%.1f\t%.1f\t%s\t%.1f\t%.1f\t%.2f\n", setting.c_str(),
                measure, ma, *std::min_element(a.begin(), a.end()), reference.name.c_str(), mb,
                *std::min_element(b.begin(), b.end()), ma / mb);
}

} // namespace

int main(int argc, char* argv[])
{
    std::string platform = "offscreen";
    std::string label;
    // With 21 runs the median is a measured value, the eleventh in order. A given count below 1,
    // or text that atoi reads as 0, becomes 1, since median cannot take an empty list.
    int runs = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--platform")
            platform = argv[i + 1];
        else if (option == "--label")
            label = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else
            die("unknown option " + option);
    }
    // Decided after the loop, because the default depends on the platform finally chosen.
    if (label.empty())
        label = platform;

    Subject ours{"Vantorel", besideMe("bench_start_vantorel"), {}};
    Subject bare{"bare Qt window", besideMe("bench_start_bare"), {}};

    // A first run of each fills the file cache and is not counted.
    runOnce(ours, platform);
    runOnce(bare, platform);
    for (int i = 0; i < runs; ++i) {
        // Taking turns at going first cancels a drift of the machine.
        Subject& first = i % 2 ? bare : ours;
        Subject& second = i % 2 ? ours : bare;
        first.samples.push_back(runOnce(first, platform));
        second.samples.push_back(runOnce(second, platform));
    }

    printRow(label, "first paint event (ms)", ours, bare, &Sample::paintMs);
    printRow(label, "first frame done (ms)", ours, bare, &Sample::frameMs);
    printRow(label, "peak RSS (MiB)", ours, bare, &Sample::peakMiB);
    // The children inherit this variable from the harness, so its value here holds for them too.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::printf("note\tstartup, %s: %d runs of each, taking turns, after one uncounted run of "
                "each, Qt %s, %s; time from the harness's launch to the window's first paint "
                "event and to the end of that first frame; peak RSS of the whole process\n",
                label.c_str(), runs, qtVersion.c_str(),
                bus && *bus ? "with a session bus" : "without a session bus");
    return 0;
}
