// Eight conversions through the offscreen window, started one after the other while the first
// still runs: every job gets its own encoder, output and "Finished", and nothing is left behind.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstddef>
#include <string>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "media_fixtures.h"
#include "mediainfo.h"
#include "main_window_test.h"
#include "modal_driver.h"
#include "thread.h"

using namespace ombrix;
using media_fixtures::Concat;
using media_fixtures::LavfiTone;
using media_fixtures::MakeMedia;
using media_fixtures::TempDir;
using testsupport::ModalDriver;

namespace {

class StressTest : public testsupport::MainWindowTest {
protected:
    TempDir dir;
};

// Different real files: the first is long enough to run while the other seven are started.
std::vector<std::string> Sources(const std::string& at)
{
    const auto movie = Concat({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3"}, LavfiTone(3, 48000, 2));
    return {
        MakeMedia(at, "long.wav", Concat(LavfiTone(600, 48000, 2), {"-c:a", "pcm_s16le"})),
        MakeMedia(at, "tone.mp3", Concat(LavfiTone(3, 44100, 2), {"-c:a", "libmp3lame", "-b:a", "128k"})),
        MakeMedia(at, "tone.mp2", Concat(LavfiTone(3, 48000, 2), {"-c:a", "mp2", "-b:a", "192k"})),
        MakeMedia(at, "tone.ac3", Concat(LavfiTone(3, 48000, 2), {"-c:a", "ac3", "-b:a", "192k"})),
        MakeMedia(at, "movie.mpg", Concat(movie, {"-c:v", "mpeg1video", "-c:a", "mp2", "-shortest"})),
        MakeMedia(at, "mono.wav", Concat(LavfiTone(2, 22050, 1), {"-c:a", "pcm_s16le"})),
        MakeMedia(at, "movie.avi", Concat(movie, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"})),
        MakeMedia(at, "mono.mp3", Concat(LavfiTone(4, 32000, 1), {"-c:a", "libmp3lame", "-b:a", "64k"})),
    };
}

TEST_F(StressTest, EightConversionsStartedWhileTheFirstRuns)
{
    const std::vector<std::string> sources = Sources(dir.path());
    std::vector<std::string> outputs;

    ModalDriver driver;
    for (std::size_t i = 0; i < sources.size(); ++i) driver.AcceptBox();

    for (std::size_t i = 0; i < sources.size(); ++i) {
        // AC3 and MP2 in turn.
        const bool mp2 = i % 2 == 1;
        testsupport::Choose(*form().audioformat, mp2 ? 1 : 0);
        outputs.push_back(dir.file("out" + std::to_string(i) + (mp2 ? ".mp2" : ".ac3")));
        form().importmedia->SetFileName(sources[i]);
        form().saveaudio->SetFileName(outputs[i]);
        form().outputSizeKb = 14400;  // 600 s at 192 kbit/s
        testsupport::Click(*form().Button1);
        if (i == 0) {
            // The first encoder is under way before the others are started.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return form().bar->Position() > 0; }, 60000));
        }
    }
    ASSERT_TRUE(driver.WaitDone(240000)) << driver.Seen().size() << " boxes seen";
    ASSERT_TRUE(testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000));
    // No box beyond the eight.
    testsupport::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 500);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ASSERT_EQ(driver.Seen().size(), sources.size());
    for (const auto& seen : driver.Seen()) {
        EXPECT_EQ(seen.text, "Finished");
        EXPECT_EQ(seen.title, "Ombrix Message");
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const MediaInfoFile written(outputs[i]);
        EXPECT_EQ(written.get(Stream_Audio, "Codec"), i % 2 == 1 ? "MPA1L2" : "AC3") << outputs[i];
        EXPECT_EQ(written.get(Stream_Audio, "SamplingRate"), "48000") << outputs[i];
    }
    // The long source was converted whole, not cut short by the jobs that ended before it.
    const MediaInfoFile first(outputs[0]);
    EXPECT_GE(std::stol(first.get(Stream_General, "Duration")), 599000);
    EXPECT_EQ(conversionRunning.load(), 0);
    EXPECT_EQ(form().bar->Position(), 0);
}

}  // namespace
