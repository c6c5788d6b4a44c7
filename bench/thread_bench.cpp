// The encoder job's costs: for 100 MB of output (with line breaks and without) the peak memory
// above the idle program, the longest stall of the UI thread and the time from the child's end to
// "Finished"; its own CPU time while the child sleeps, the time from the child's end to the
// output box filled with 10 MB, and what 200 conversions (encoder job and follower each) leave
// behind in descriptors, threads and memory.
// The bench is its own child: "--print N STAMP" writes N bytes to stdout and then the monotonic
// time of its end into the file STAMP ("--print-lines" the same in lines of 80 bytes, like an
// encoder's stream of decoder errors); "--sleep MS" sleeps.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "media_fixtures.h"
#include "thread.h"

namespace fs = std::filesystem;

namespace {

std::int64_t MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::int64_t ThreadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int Child(int argc, char** argv)
{
    const std::string mode = argv[1];
    if (mode == "--sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(argv[2])));
        return 0;
    }
    if ((mode == "--print" || mode == "--print-lines") && argc == 4) {
        std::string bytes(static_cast<std::size_t>(std::atoll(argv[2])), 'x');
        if (mode == "--print-lines") {
            for (std::size_t end = 80; end <= bytes.size(); end += 80) bytes[end - 1] = '\n';
        }
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return 1;
            done += static_cast<std::size_t>(n);
        }
        std::ofstream(argv[3]) << MonotonicNs();
        return 0;
    }
    return 2;
}

// An encoder job that measures its own thread's CPU time.
class MeasuredTrad : public ombrix::TTrad {
public:
    using TTrad::TTrad;
    std::atomic<std::int64_t> cpuNs{0};
    std::atomic<std::int64_t> endNs{0};

protected:
    void Work() override
    {
        const std::int64_t start = ThreadCpuNs();
        TTrad::Work();
        cpuNs = ThreadCpuNs() - start;
        endNs = MonotonicNs();
    }
};

struct Completions {
    int count = 0;
    std::int64_t lastAtNs = 0;
    void Done(forms::TObject*)
    {
        ++count;
        lastAtNs = MonotonicNs();
    }
};

void WaitUntil(const std::function<bool()>& cond)
{
    while (!cond()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::size_t CountEntries(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
    }
    return -1;
}

long VmRssKb() { return StatusKb("VmRSS:"); }

// Sets the peak (VmHWM) back to what the process holds now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }


// One conversion as Convert starts it: the encoder job with its completion, then the follower.
void StartConversion(const std::string& command, const std::string& output, Completions& completions)
{
    auto* encoder = new ombrix::TTrad(command);
    encoder->OnTerminate = {&completions, &Completions::Done};
    ombrix::conversionRunning = 1;
    encoder->Start();
    (new ombrix::TBar(output))->Start();
}

// One conversion of `bytes` of output, with a 10 ms timer on the UI thread meanwhile: the peak
// memory above what the process held before, the longest gap between two ticks, and the time
// from the child's end to the completion.
void HugeOutput(const std::string& self, const std::string& stamp, const std::string& output, bool lines,
                long long bytes)
{
    const long before = VmRssKb();
    ResetPeak();
    std::vector<std::int64_t> tickTimes{MonotonicNs()};
    tickTimes.reserve(100000);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { tickTimes.push_back(MonotonicNs()); });
    ticks.start(10);
    Completions completions;
    StartConversion(self + (lines ? " --print-lines " : " --print ") + std::to_string(bytes) + " " + Quoted(stamp),
                    output, completions);
    WaitUntil([&] { return completions.count == 1; });
    ticks.stop();
    tickTimes.push_back(completions.lastAtNs);
    std::int64_t childEnd = 0;
    std::ifstream(stamp) >> childEnd;
    const long peak = StatusKb("VmHWM:");
    // The gaps that end after the child's end: the box fills then. Each includes the timer's 10 ms.
    std::int64_t longestGap = 0;
    for (std::size_t i = 1; i < tickTimes.size(); ++i) {
        if (tickTimes[i] > childEnd) longestGap = std::max(longestGap, tickTimes[i] - tickTimes[i - 1]);
    }
    const char* key = lines ? "lines" : "bytes";
    std::printf("%lld MB of output %s: peak memory +%ld kB, longest UI stall %.1f ms, child's end to "
                "\"Finished\" %.1f ms (%d lines in the box)\n",
                bytes / 1000000, lines ? "in lines of 80 bytes" : "without line breaks", peak - before,
                static_cast<double>(longestGap) / 1e6, static_cast<double>(completions.lastAtNs - childEnd) / 1e6,
                ombrix::main->ResultsRE->Lines().Count());
    std::printf("RESULT huge_%s_peak_kb %ld kB\n", key, peak - before);
    std::printf("RESULT huge_%s_stall_ms %.1f ms\n", key, static_cast<double>(longestGap) / 1e6);
    std::printf("RESULT huge_%s_finished_ms %.1f ms\n", key,
                static_cast<double>(completions.lastAtNs - childEnd) / 1e6);
}

void Run(const fs::path& dir)
{
    const std::string self = Quoted(forms::Application->ExeName());
    const std::string stamp = (dir / "end").string();
    const std::string output = (dir / "out.ac3").string();
    std::ofstream(output) << "output";

    // First, while the program is still idle, so that the figures hold what a first conversion costs.
    for (const bool lines : {true, false}) {
        HugeOutput(self, stamp, output, lines, 100000000);
        WaitUntil([] { return forms::TThread::Running() == 0; });
    }

    {
        auto* job = new MeasuredTrad(self + " --sleep 5000");
        Completions completions;
        job->OnTerminate = {&completions, &Completions::Done};
        ombrix::conversionRunning = 1;
        job->Start();
        WaitUntil([&] { return completions.count == 1; });
        std::printf("job CPU time while the child sleeps 5 s: %.3f ms\n", static_cast<double>(job->cpuNs) / 1e6);
    }

    auto settle = [] {
        // Running() drops just before a job's thread returns; give the last ones time to go.
        WaitUntil([] { return forms::TThread::Running() == 0; });
        for (int i = 0; i < 50 && CountEntries("/proc/self/task") > 1; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    auto conversions = [&](int count) {
        Completions completions;
        for (int i = 0; i < count; i += 10) {
            for (int j = 0; j < 10; ++j) StartConversion(self + " --print 6000 " + Quoted(stamp), output, completions);
            WaitUntil([&] { return completions.count == i + 10; });
        }
        settle();
    };
    // Warm-up at the same pace: first-use allocations of the toolkit and the C library, and the
    // thread stacks and allocator arenas that glibc keeps for reuse.
    conversions(50);
    const std::size_t fds = CountEntries("/proc/self/fd");
    const std::size_t tasks = CountEntries("/proc/self/task");
    const long rss = VmRssKb();
    conversions(200);
    std::printf("after 200 conversions (10 at a time): descriptors %zu -> %zu, OS threads %zu -> %zu, "
                "VmRSS %ld kB -> %ld kB (%+ld kB)\n",
                fds, CountEntries("/proc/self/fd"), tasks, CountEntries("/proc/self/task"), rss, VmRssKb(),
                VmRssKb() - rss);
    // A second round tells a one-time cost (thread stacks and allocator arenas kept for reuse)
    // from a leak, which would grow again by as much.
    const long rssAfterFirst = VmRssKb();
    conversions(200);
    std::printf("after 200 more: descriptors %zu, OS threads %zu, VmRSS %+ld kB over the first 200\n",
                CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"), VmRssKb() - rssAfterFirst);

    for (int run = 0; run < 3; ++run) {
        Completions completions;
        auto* job = new MeasuredTrad(self + " --print 10000000 " + Quoted(stamp));
        job->OnTerminate = {&completions, &Completions::Done};
        ombrix::conversionRunning = 1;
        job->Start();
        (new ombrix::TBar(output))->Start();
        WaitUntil([&] { return completions.count == 1; });
        std::int64_t childEnd = 0;
        std::ifstream(stamp) >> childEnd;
        std::printf("10 MB of output: child's end to box filled (%d lines): %.1f ms"
                    " (the job's reads done after %.1f ms)\n",
                    ombrix::main->ResultsRE->Lines().Count(),
                    static_cast<double>(completions.lastAtNs - childEnd) / 1e6,
                    static_cast<double>(job->endNs - childEnd) / 1e6);
    }
    settle();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) return Child(argc, argv);
    forms::ApplicationHost host(argc, argv);
    int code = 0;
    try {
        forms::Application->CreateForm(ombrix::main);
        const media_fixtures::TempDir dir;
        Run(dir.path());
        delete ombrix::main;
        ombrix::main = nullptr;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "thread_bench: %s\n", failure.what());
        code = 1;
    }
    host.Exit(code);
}
