// Times Browse's inspection of a 10-minute WAV and of a 1 GB MPEG, through the window's real
// handler with the open dialog cancelled at once, against the mediainfo command on the same file.
// The media are made by ffmpeg in a temporary folder and removed at the end.
#include <QApplication>
#include <QEvent>
#include <QFileDialog>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "media_fixtures.h"

namespace {

constexpr int kRuns = 7;

// Runs a command with every standard handle on /dev/null and waits for it: the timed rival.
void Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// Median wall time in ms of kRuns runs, after one run that warms the page cache.
double MedianMs(const std::function<void()>& work)
{
    work();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Cancels every file dialog as soon as it is shown, so the handler goes on with the name it had.
class CancelFileDialogs : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            }
        }
        return false;
    }
};

double BrowseMs(const std::string& file)
{
    ombrix::main->importmedia->SetFileName(file);
    return MedianMs([] { ombrix::main->Button2Click(nullptr); });
}

void Measure(const std::string& key, const std::string& dir, const std::string& file, const std::string& expectedFacts)
{
    const double program = BrowseMs(file);
    if (ombrix::main->audioinfo->Caption().rfind(expectedFacts, 0) != 0) {
        throw std::runtime_error("unexpected facts for " + file + ": " + ombrix::main->audioinfo->Caption());
    }
    const std::string facts = ombrix::main->audioinfo->Caption();
    // The same dialog run in the same folder, with a name that needs no reading.
    const double dialogOnly = BrowseMs(dir + "/missing.wav");
    const double command = MedianMs([&] { Run({"mediainfo", file}); });
    std::printf("inspection %s: program %.2f ms, mediainfo command %.2f ms, ratio %.3f"
                " (open dialog alone %.2f ms; %.1f MB; %s)\n",
                std::filesystem::path(file).filename().c_str(), program, command, program / command, dialogOnly,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, facts.c_str());
    // The line that bench/run.sh reads into its table.
    std::printf("RESULT inspection_ratio_%s %.3f x\n", key.c_str(), program / command);
    std::fflush(stdout);
}


// The media live in a folder that is gone again when this returns.
int MakeMediaAndMeasure()
{
    const media_fixtures::TempDir folder;
    const std::string& dir = folder.path();
    try {
        std::fprintf(stderr, "making the media in %s...\n", dir.c_str());
        const std::string wav = media_fixtures::MakeMedia(dir, "ten-minutes.wav",
                                          {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600",
                                           "-ac", "2", "-c:a", "pcm_s16le"});
        // Constant 50 Mbit/s for 160 s: about 1 GB.
        const std::string mpeg = media_fixtures::MakeMedia(
            dir, "one-gigabyte.mpg",
            {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=160", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=160", "-ac", "2", "-c:v", "mpeg2video", "-b:v", "50M", "-minrate",
             "50M", "-maxrate", "50M", "-bufsize", "10M", "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg"});

        forms::Application->CreateForm(ombrix::main);
        CancelFileDialogs canceller;
        qApp->installEventFilter(&canceller);
        Measure("wav", dir, wav, "PCM 44100rate 2channels 1411200bitrate 600sec");
        Measure("mpeg", dir, mpeg, "MPEG-1 Audio layer 2 48000rate 2channels 192000bitrate ");
        qApp->removeEventFilter(&canceller);
        delete ombrix::main;
        ombrix::main = nullptr;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "inspection_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    forms::ApplicationHost host(argc, argv);
    host.Exit(MakeMediaAndMeasure());
}
