// Convert through the offscreen window, with the real encoder and real media.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "Unit1.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "media_fixtures.h"
#include "mediainfo.h"
#include "main_window_test.h"
#include "modal_driver.h"
#include "thread.h"

using namespace ombrix;
using media_fixtures::TempDir;
using testsupport::ModalDriver;

namespace {

class ConversionTest : public testsupport::MainWindowTest {
protected:
    std::string Tone(const std::string& name, int seconds = 2, int rate = 44100)
    {
        return media_fixtures::MakeMedia(dir.path(), name, media_fixtures::LavfiTone(seconds, rate, 2));
    }

    // Chooses the source and the output as a user would, through the two Browse buttons.
    void Choose(const std::string& source, const std::string& output)
    {
        ModalDriver driver;
        driver.ChooseFile(source).ChooseFile(output);
        testsupport::Click(*form().Button2);
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
    }

    // Presses Convert and dismisses the "Finished" boxes that follow.
    std::vector<testsupport::SeenWindow> Convert(int finishedBoxes = 1)
    {
        ModalDriver driver;
        for (int i = 0; i < finishedBoxes; ++i) driver.AcceptBox();
        testsupport::Click(*form().Button1);
        EXPECT_TRUE(driver.WaitDone(60000));
        return driver.Seen();
    }

    TempDir dir;
};

struct Written {
    std::string codec, bitRate, samplingRate, channels;
};

Written ReadBack(const std::string& path)
{
    MediaInfoFile media(path);
    return {media.get(Stream_Audio, "Codec"), media.get(Stream_Audio, "BitRate"),
            media.get(Stream_Audio, "SamplingRate"), media.get(Stream_Audio, "Channels")};
}

TEST_F(ConversionTest, DefaultsWriteAc3At192kAnd48kHzStereo)
{
    const std::string source = Tone("source.wav", 3);
    const std::string output = dir.file("out.ac3");
    Choose(source, output);
    const auto seen = Convert();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Finished");
    EXPECT_EQ(seen[0].title, "Ombrix Message");
    EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
    const Written w = ReadBack(output);
    EXPECT_EQ(w.codec, "AC3");
    EXPECT_EQ(w.bitRate, "192000");
    EXPECT_EQ(w.samplingRate, "48000");
    EXPECT_EQ(w.channels, "2");
    // The box holds the encoder's console output, no longer the command line.
    EXPECT_EQ(form().ResultsRE->Lines().Text().find("ffmpeg -i"), std::string::npos);
    EXPECT_NE(form().ResultsRE->Lines().Text().find("ac3"), std::string::npos);
    EXPECT_EQ(form().bar->Position(), 0);
    EXPECT_EQ(conversionRunning.load(), 0);
}

TEST_F(ConversionTest, TheCommandLineStandsBelowTheBoxsContent)
{
    form().importmedia->SetFileName("/media/in put.wav");
    form().saveaudio->SetFileName("/media/out.ac3");
    form().outputSizeKb = 72;
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    // Before the job has ended: an empty first line, then the command line.
    EXPECT_EQ(form().ResultsRE->Lines().Count(), 2);
    EXPECT_EQ(form().ResultsRE->Lines()[0], "");
    EXPECT_EQ(form().ResultsRE->Lines()[1],
              "ffmpeg -i \"/media/in put.wav\" -ab 192k -ar 48000 -ac 2 -acodec ac3 -y \"/media/out.ac3\"");
    EXPECT_EQ(form().bar->Max(), 72 * 1024);
    ASSERT_TRUE(driver.WaitDone(60000));
    // The encoder's refusal of a missing source fills the box; Finished followed all the same.
    EXPECT_NE(form().ResultsRE->Lines().Text().find("No such file"), std::string::npos);
}

TEST_F(ConversionTest, AnEstimateOf2GiBOrMoreFillsTheBarsWholeRange)
{
    form().importmedia->SetFileName("/media/none.wav");
    form().saveaudio->SetFileName(dir.file("none.ac3"));
    form().outputSizeKb = 2 * 1024 * 1024;
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    EXPECT_EQ(form().bar->Max(), INT32_MAX);
    ASSERT_TRUE(driver.WaitDone(60000));
}

TEST_F(ConversionTest, Mp2At44100And256)
{
    const std::string source = Tone("source.wav");
    const std::string output = dir.file("out.mp2");
    testsupport::Choose(*form().audioformat, 1);
    testsupport::Choose(*form().audiobitrate, 5);  // 256
    testsupport::Choose(*form().audiorate, 1);     // 44100
    Choose(source, dir.file("out"));               // the dialog adds the MP2 extension
    EXPECT_EQ(form().saveaudio->FileName(), output);
    Convert();
    const Written w = ReadBack(output);
    EXPECT_EQ(w.codec, "MPA1L2");
    EXPECT_EQ(w.bitRate, "256000");
    EXPECT_EQ(w.samplingRate, "44100");
}

TEST_F(ConversionTest, ARefusedChoiceShowsTheEncodersMessageThenFinished)
{
    const std::string source = Tone("source.wav");
    testsupport::Choose(*form().audioformat, 1);
    testsupport::Choose(*form().audiobitrate, 11);  // 448: no MP2 bit rate
    Choose(source, dir.file("refused.mp2"));
    const auto seen = Convert();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Finished");
    EXPECT_NE(form().ResultsRE->Lines().Text().find("bitrate 448 is not allowed in mp2"), std::string::npos)
        << form().ResultsRE->Lines().Text();
    EXPECT_EQ(form().bar->Position(), 0);
}

// The follower polls every 100 ms, so even a conversion of about half a second shows its
// output's growth: a follower that paused for a second would leave the bar at 0 until the end.
TEST_F(ConversionTest, AShortConversionShowsItsOutputOnTheBarBeforeItEnds)
{
    const std::string source = Tone("two-minutes.wav", 120, 48000);
    const std::string output = dir.file("short.ac3");
    form().importmedia->SetFileName(source);
    form().saveaudio->SetFileName(output);
    form().outputSizeKb = 2880;

    std::int32_t positionWhileFinished = -1;
    ModalDriver driver;
    driver.Then([&](QWidget* box) {
        positionWhileFinished = form().bar->Position();
        QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
    });
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone(60000)) << "no Finished within 60 s";
    EXPECT_GT(positionWhileFinished, 0) << "the bar never moved during the conversion";
    EXPECT_LE(positionWhileFinished, static_cast<std::int32_t>(std::filesystem::file_size(output)));
}

// Paths reach the encoder whole, also with blanks and double quotes in them.
TEST_F(ConversionTest, PathsWithBlanksAndQuotesReachTheEncoderWhole)
{
    const std::filesystem::path folder = std::filesystem::path(dir.path()) / "with \"quotes\" and blanks";
    std::filesystem::create_directories(folder);
    const std::string source = media_fixtures::MakeMedia(folder.string(), "a \"b\" -c.wav",
                                                         media_fixtures::LavfiTone(1, 44100, 2));
    const std::string output = (folder / "out \"put\" -y.ac3").string();
    form().importmedia->SetFileName(source);
    form().saveaudio->SetFileName(output);
    Convert();
    EXPECT_EQ(ReadBack(output).codec, "AC3");
    // Nothing was written but the chosen output.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 3u);  // the folder, the source and the output
}

// An output that is the source under another name: no encoder runs on it, the box says why and
// "Finished" follows; the source stays whole. A different file converts.
struct OutputName {
    const char* name;
    // Makes the output's path for the source dir/source.wav.
    std::string (*make)(const std::string& dir);
    bool same;
};

void PrintTo(const OutputName& row, std::ostream* out) { *out << row.name; }

const OutputName kOutputNames[] = {
    {"SymbolicLink",
     [](const std::string& dir) {
         std::filesystem::create_symlink("source.wav", dir + "/link.ac3");
         return dir + "/link.ac3";
     },
     true},
    {"HardLink",
     [](const std::string& dir) {
         std::filesystem::create_hard_link(dir + "/source.wav", dir + "/hard.ac3");
         return dir + "/hard.ac3";
     },
     true},
    {"FolderThroughALink",
     [](const std::string& dir) {
         std::filesystem::create_directory_symlink(dir, dir + "/linked");
         return dir + "/linked/source.wav";
     },
     true},
    {"IdenticalPath", [](const std::string& dir) { return dir + "/source.wav"; }, true},
    {"DifferentFile", [](const std::string& dir) { return dir + "/out.ac3"; }, false},
};

class OutputNameTest : public ConversionTest, public ::testing::WithParamInterface<OutputName> {};

TEST_P(OutputNameTest, TheSourceIsNeverItsOwnOutput)
{
    const std::string source = Tone("source.wav");
    const auto sourceSize = std::filesystem::file_size(source);
    const std::string output = GetParam().make(dir.path());
    form().importmedia->SetFileName(source);
    form().saveaudio->SetFileName(output);
    form().bar->SetPosition(1);

    const auto seen = Convert();
    ASSERT_TRUE(testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Finished");
    EXPECT_EQ(form().bar->Position(), 0);
    EXPECT_EQ(conversionRunning.load(), 0);
    EXPECT_EQ(std::filesystem::file_size(source), sourceSize);
    EXPECT_EQ(ReadBack(source).codec, "PCM");
    const std::string box = form().ResultsRE->Lines().Text();
    if (GetParam().same) {
        EXPECT_EQ(box, "Not converted: the output is the source file itself.\n");
    } else {
        EXPECT_EQ(ReadBack(output).codec, "AC3");
        EXPECT_EQ(box.find("source file itself"), std::string::npos) << box;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kOutputNames),
                         [](const ::testing::TestParamInfo<OutputName>& c) { return std::string(c.param.name); });

// The output is a named pipe that a reader of the test's own empties: the encoder's writes are
// not broken by the follower, and the follower does not hold the conversion's end up.
TEST_F(ConversionTest, ANamedPipeAsTheOutputGetsTheWholeStream)
{
    const std::string source = Tone("source.wav");
    const std::string pipe = dir.file("pipe.ac3");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Non-blocking, so the reader is there at once and never waits for a writer that fails.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received;
    std::thread drain([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char chunk[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{reader, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t got = ::read(reader, chunk, sizeof chunk);
            if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
            if (got == 0) break;  // every writer has come and gone
        }
        ::close(reader);
    });
    form().importmedia->SetFileName(source);
    form().saveaudio->SetFileName(pipe);

    const auto seen = Convert();
    const bool ended = testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000);
    drain.join();
    ASSERT_TRUE(ended) << "a job is still running";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Finished");
    EXPECT_EQ(conversionRunning.load(), 0);
    const std::string box = form().ResultsRE->Lines().Text();
    EXPECT_EQ(box.find("Broken pipe"), std::string::npos) << box;
    const std::string copy = dir.file("received.ac3");
    std::ofstream(copy, std::ios::binary) << received;
    MediaInfoFile media(copy);
    EXPECT_EQ(media.get(Stream_Audio, "Codec"), "AC3");
    EXPECT_GE(std::stod("0" + media.get(Stream_General, "PlayTime")), 1900.0) << "the whole 2 s";
}

struct MissingChoice {
    const char* name;
    bool source, output;
    const char* message;
};

void PrintTo(const MissingChoice& row, std::ostream* out) { *out << row.name; }

class MissingChoiceTest : public ConversionTest, public ::testing::WithParamInterface<MissingChoice> {};

TEST_P(MissingChoiceTest, SaysWhatIsMissingAndDoesNothingElse)
{
    form().audiosource->SetText("/typed/by/hand.wav");  // the boxes are never read
    form().audiooutput->SetText("/typed/by/hand.ac3");
    if (GetParam().source) form().importmedia->SetFileName(dir.file("in.wav"));
    if (GetParam().output) form().saveaudio->SetFileName(dir.file("out.ac3"));
    const std::string before = form().ResultsRE->Lines().Text();
    const auto seen = Convert();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, GetParam().message);
    EXPECT_EQ(seen[0].title, "Ombrix Message");
    EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen[0].buttons, 1);
    EXPECT_EQ(form().ResultsRE->Lines().Text(), before);
    EXPECT_EQ(forms::TThread::Running(), 0);
    EXPECT_EQ(conversionRunning.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, MissingChoiceTest,
                         ::testing::Values(MissingChoice{"Neither", false, false, "Please select an audio source"},
                                           MissingChoice{"OutputOnly", false, true, "Please select an audio source"},
                                           MissingChoice{"SourceOnly", true, false, "Please select an audio output"}),
                         [](const ::testing::TestParamInfo<MissingChoice>& c) { return std::string(c.param.name); });

// A second Convert while the first runs: two jobs, two outputs, one Finished after the other;
// the bar goes to 0 once the last is dismissed. What the bar shows while the first Finished is up
// is whichever follower measured last, possibly the second output just created and still empty,
// so only the one-conversion test above holds it to a size.
TEST_F(ConversionTest, ASecondConvertWhileOneRuns)
{
    const std::string first = Tone("first.wav", 120, 48000);
    const std::string second = Tone("second.wav", 1);
    form().importmedia->SetFileName(first);
    form().saveaudio->SetFileName(dir.file("first.ac3"));
    form().outputSizeKb = 2880;

    ModalDriver driver;
    auto finished = [](QWidget* box) { QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection); };
    driver.Then(finished).Then(finished);
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form().bar->Position() > 0; }));
    form().importmedia->SetFileName(second);
    form().saveaudio->SetFileName(dir.file("second.ac3"));
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone(60000));
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].text, "Finished");
    ASSERT_TRUE(testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000));
    EXPECT_EQ(ReadBack(dir.file("first.ac3")).codec, "AC3");
    EXPECT_EQ(ReadBack(dir.file("second.ac3")).codec, "AC3");
    EXPECT_EQ(form().bar->Position(), 0);
}

}  // namespace
