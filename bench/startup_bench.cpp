// Time from starting the real program to its main window shown (mapped) in the X server named by
// DISPLAY, then closes the window as the close box does and waits for the program to end.
// usage: startup_bench OMBRIXW [RUNS]
// The root window's structure events tell the moment of the map; nothing polls.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The title that marks the program's main window: a map of any window with another title or with
// no name is passed over.
const char* const kTitle = "Ombrix Beta Build 3";

// Reads the window's name with XFetchName and compares it exactly with kTitle; a window without a
// name counts as not the main one, and the fetched string is freed before the result is returned.
bool HasTitle(Display* display, Window window)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool same = std::strcmp(name, kTitle) == 0;
    XFree(name);
    return same;
}

// Spawns the program by its path, with no search of PATH and only its own name as argument. Its
// standard handles go to /dev/null, and every descriptor from 3 up is closed, so the child
// inherits none of the bench's descriptors, such as its X connection.
pid_t Start(const std::string& program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Retries the wait when a signal interrupts it and hands back the raw status, which the caller
// judges.
int Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
}

// Waits up to `timeout` for the next X event; false when none came.
bool NextEvent(Display* display, XEvent& event, Clock::time_point deadline)
{
    // Events Xlib has already queued are taken at once; otherwise poll sleeps on the connection's
    // socket for at most the time left. For example, with 1500 ms left it waits up to 1500 ms, and
    // after an interrupt it recomputes what remains.
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
    XNextEvent(display, &event);
    return true;
}

// One start: milliseconds from the spawn to the window's map.
double OneRun(Display* display, const std::string& program)
{
    const Window root = DefaultRootWindow(display);
    // The clock starts before the spawn, so the figure includes process creation.
    const auto start = Clock::now();
    const pid_t pid = Start(program);
    const auto deadline = start + std::chrono::seconds(20);
    Window window = 0;
    Clock::time_point shown;
    XEvent event;
    while (window == 0 && NextEvent(display, event, deadline)) {
        // The time is noted on each map of a child of the root, but the loop stops at the first
        // map with the title, so `shown` ends as that map's time.
        if (event.type == MapNotify && event.xmap.event == root) {
            shown = Clock::now();
            if (HasTitle(display, event.xmap.window)) window = event.xmap.window;
        }
    }
    // With no titled window within 20 s, the child is killed and reaped so that it does not
    // outlive the failed run.
    if (window == 0) {
        ::kill(pid, SIGKILL);
        Reap(pid);
        throw std::runtime_error("no window \"" + std::string(kTitle) + "\" within 20 s");
    }

    XEvent close;
    std::memset(&close, 0, sizeof close);
    // This is the WM_PROTOCOLS message carrying WM_DELETE_WINDOW that a window manager sends for
    // the close box; format 32 because the data holds atoms.
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    // Reap blocks next, so the message must leave the output buffer now, or the program never sees
    // it.
    XFlush(display);
    const int status = Reap(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the program did not end with 0");
    // Leave no event of this run to the next.
    XSync(display, True);
    // Only spawn to map is returned; closing and reaping are left out of the figure.
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench OMBRIXW [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    // Asks for structure events of the root's children once, before any run, so each top-level map
    // of every run is reported.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    try {
        OneRun(display, program);  // warms the page cache and the X server's fonts
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) times.push_back(OneRun(display, program));
        std::sort(times.begin(), times.end());
        // With an even count the two middle values are averaged: for 10 runs, sorted indexes 4 and
        // 5.
        const double median = times.size() % 2 == 1 ? times[times.size() / 2]
                                                   : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
        std::printf("start-up to the main window shown: median %.1f ms of %d (min %.1f, max %.1f)\n", median, runs,
                    times.front(), times.back());
        // A single RESULT line carries the median for the tables built from the bench's output.
        std::printf("RESULT startup_ms %.1f ms\n", median);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "startup_bench: %s\n", failure.what());
        XCloseDisplay(display);
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
