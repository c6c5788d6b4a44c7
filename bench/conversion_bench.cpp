// Times a whole conversion through the window's Convert, from the press up to the moment the
// "Finished" box appears, against the same encoder command run directly, alternating the two.
// It also sets the program's own CPU time during each conversion against the encoder's.
// The source, a 10-minute 48 kHz stereo WAV, is made by ffmpeg in a temporary folder.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr int kSeconds = 600;

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// User plus system CPU time in seconds of this process (all its threads) or of its reaped children.
double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Starts args with /dev/null as input and one pipe as output and error, as the program starts
// its encoder, reads the pipe to its end, then reaps the child. Returns the output.
std::string RunDrained(std::vector<std::string> args)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
    writeEnd.reset();

    std::string output;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), chunk, sizeof(chunk));
        if (n > 0) {
            output.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw std::runtime_error("read failed");
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed: " + output);
    }
    return output;
}

struct Sample {
    double wallSeconds = 0;
    double selfCpu = 0;
    double childCpu = 0;
    double tailMs = 0;  // from the encoder's last write to its output to the end of the measure
};

// Milliseconds from the last change of `path` to `end`, by the file's own time stamp.
double MsSinceLastWrite(const std::string& path, std::chrono::system_clock::time_point end)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return std::chrono::duration<double, std::milli>(end - written).count();
}

// Notes the moment the "Finished" box is shown, with both CPU clocks, and has it accepted.
class FinishedWatcher : public QObject {
public:
    bool seen = false;
    Clock::time_point at;
    std::chrono::system_clock::time_point wallClockAt;
    double selfCpu = 0;
    double childCpu = 0;
    QEventLoop* loop = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box != nullptr && box->text() == "Finished" && !seen) {
                at = Clock::now();
                wallClockAt = std::chrono::system_clock::now();
                selfCpu = CpuSeconds(RUSAGE_SELF);
                childCpu = CpuSeconds(RUSAGE_CHILDREN);
                seen = true;
                // Dismissed as a user would, once the box's own loop runs.
                QTimer::singleShot(0, [] {
                    if (QWidget* modal = QApplication::activeModalWidget()) {
                        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
                    }
                });
                QTimer::singleShot(0, loop, &QEventLoop::quit);
            }
        }
        return false;
    }
};

// Lets the event loop run, without spinning, until every job thread has ended.
void WaitForJobs()
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (forms::TThread::Running() == 0) loop.quit();
    });
    poll.start(10);
    if (forms::TThread::Running() != 0) loop.exec();
}

Sample ThroughWindow(const std::string& expectedCommand, const std::string& output)
{
    ombrix::main->ResultsRE->Lines().Clear();
    FinishedWatcher watcher;
    QEventLoop loop;
    watcher.loop = &loop;
    qApp->installEventFilter(&watcher);

    const double self0 = CpuSeconds(RUSAGE_SELF);
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    ombrix::main->Button1Click(ombrix::main->Button1);
    if (ombrix::main->ResultsRE->Lines()[ombrix::main->ResultsRE->Lines().Count() - 1] != expectedCommand) {
        throw std::runtime_error("the window started another command line");
    }
    if (!watcher.seen) loop.exec();
    qApp->removeEventFilter(&watcher);
    WaitForJobs();
    return {std::chrono::duration<double>(watcher.at - start).count(), watcher.selfCpu - self0,
            watcher.childCpu - child0, MsSinceLastWrite(output, watcher.wallClockAt)};
}

Sample Directly(const std::vector<std::string>& args, const std::string& output)
{
    const double self0 = CpuSeconds(RUSAGE_SELF);
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    RunDrained(args);
    const auto end = Clock::now();
    const auto wallClockEnd = std::chrono::system_clock::now();
    return {std::chrono::duration<double>(end - start).count(), CpuSeconds(RUSAGE_SELF) - self0,
            CpuSeconds(RUSAGE_CHILDREN) - child0, MsSinceLastWrite(output, wallClockEnd)};
}

void CheckOutput(const std::string& path)
{
    // 192 kbit/s for 600 s is 14.4 MB.
    const auto size = fs::exists(path) ? fs::file_size(path) : 0;
    if (size < 14000000 || size > 15000000) {
        throw std::runtime_error("unexpected output size " + std::to_string(size) + " of " + path);
    }
    fs::remove(path);
}

void Run(const fs::path& dir)
{
    const std::string source = (dir / "ten-minutes.wav").string();
    const std::string output = (dir / "out.ac3").string();
    std::fprintf(stderr, "making the source in %s...\n", dir.c_str());
    media_fixtures::MakeMedia(dir.string(), "ten-minutes.wav",
                              {"-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(kSeconds), "-ac",
                               "2", "-c:a", "pcm_s16le"});

    ombrix::main->importmedia->SetFileName(source);
    ombrix::main->saveaudio->SetFileName(output);
    ombrix::main->outputSizeKb = 192 * kSeconds / 8;  // what Browse would have estimated
    // The defaults: AC3, 192, 48000, 2. The direct run gets the very arguments that the window's
    // command line splits into.
    const std::string command = ombrix::EncoderCommandLine(source, "192", "48000", "2", "AC3", output);
    const std::vector<std::string> args = {"ffmpeg", "-i",  source, "-ab",    "192k", "-ar", "48000",
                                           "-ac",    "2",   "-acodec", "ac3", "-y",  output};
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        joined += (i ? " " : "") + (args[i] == source || args[i] == output ? ombrix::QuotedArgument(args[i]) : args[i]);
    }
    if (joined != command) throw std::runtime_error("the direct arguments differ from " + command);

    // One of each first, to warm the page cache and the program's first-use paths.
    ThroughWindow(command, output);
    CheckOutput(output);
    Directly(args, output);
    CheckOutput(output);

    std::vector<double> ratios, shares, program, direct, programEncoderCpu, directEncoderCpu, programTail,
        directTail, programBeyond, directBeyond;
    for (int i = 0; i < kRuns; ++i) {
        // Alternate which goes first so that a drift in the machine's speed hits both alike.
        Sample viaWindow, bare;
        if (i % 2 == 0) {
            viaWindow = ThroughWindow(command, output);
            CheckOutput(output);
            bare = Directly(args, output);
            CheckOutput(output);
        } else {
            bare = Directly(args, output);
            CheckOutput(output);
            viaWindow = ThroughWindow(command, output);
            CheckOutput(output);
        }
        ratios.push_back(viaWindow.wallSeconds / bare.wallSeconds);
        shares.push_back(100 * viaWindow.selfCpu / viaWindow.childCpu);
        program.push_back(viaWindow.wallSeconds);
        direct.push_back(bare.wallSeconds);
        programEncoderCpu.push_back(viaWindow.childCpu);
        directEncoderCpu.push_back(bare.childCpu);
        programTail.push_back(viaWindow.tailMs);
        directTail.push_back(bare.tailMs);
        programBeyond.push_back(viaWindow.wallSeconds - viaWindow.childCpu);
        directBeyond.push_back(bare.wallSeconds - bare.childCpu);
        std::printf("run %d: Convert to Finished %.3f s (program CPU %.1f ms, encoder CPU %.3f s, last write to "
                    "Finished %.1f ms); encoder alone %.3f s (encoder CPU %.3f s, last write to reaped %.1f ms); "
                    "ratio %.4f\n",
                    i + 1, viaWindow.wallSeconds, viaWindow.selfCpu * 1e3, viaWindow.childCpu, viaWindow.tailMs,
                    bare.wallSeconds, bare.childCpu, bare.tailMs, ratios.back());
        std::fflush(stdout);
    }
    std::printf("conversion of a 10-minute 48 kHz stereo WAV to AC-3 at 192 kbit/s, median of %d:\n"
                "  Convert to \"Finished\" %.3f s, encoder alone %.3f s, ratio %.4f (median of the pairs' ratios)\n"
                "  program's own CPU %.3f%% of the encoder's (encoder CPU %.3f s via the window, %.3f s alone)\n"
                "  from the encoder's last write: %.1f ms to \"Finished\", %.1f ms to the bare run's end\n"
                // The encoder is single-threaded and CPU-bound, so wall time less its CPU time is what
                // the start, the waits and the end add, whatever speed the machine gives it that run.
                "  wall time beyond the encoder's CPU time: %.1f ms via the window, %.1f ms alone\n",
                kRuns, Median(program), Median(direct), Median(ratios), Median(shares), Median(programEncoderCpu),
                Median(directEncoderCpu), Median(programTail), Median(directTail), Median(programBeyond) * 1e3,
                Median(directBeyond) * 1e3);
    std::printf("RESULT conversion_ratio %.4f x\n", Median(ratios));
    std::printf("RESULT conversion_cpu_share %.3f %%\n", Median(shares));
}

// The source and outputs live in a folder that is gone again when this returns.
int RunInFolder()
{
    const media_fixtures::TempDir dir;
    try {
        forms::Application->CreateForm(ombrix::main);
        Run(dir.path());
        delete ombrix::main;
        ombrix::main = nullptr;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "conversion_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    forms::ApplicationHost host(argc, argv);
    host.Exit(RunInFolder());
}
