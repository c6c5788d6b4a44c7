// Convert when a step below it fails: a job thread that cannot be made, and the encoder run's
// reports when the pipe or a read fails. The faults are planted in the thread start and in the
// process layer; everything else is real, the encoder included. And what the program's end
// waits for while the encoder job has not yet started its child, held back there.
#include <gtest/gtest.h>

#include <QMessageBox>

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "Unit1.h"
#include "child_start_hook.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "main_window_test.h"
#include "media_fixtures.h"
#include "modal_driver.h"
#include "thread.h"
#include "thread_start_hook.h"
#include "winapi/faults.h"

using namespace ombrix;
using testsupport::ModalDriver;
namespace fs = std::filesystem;
namespace faults = winapi::faults;

namespace {

// The pipes this process holds, by their identity in /proc.
std::set<std::string> OpenPipes()
{
    std::set<std::string> pipes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("pipe:", 0) == 0) pipes.insert(target);
    }
    return pipes;
}

// The processes whose parent is this one, ended or not.
int Children()
{
    int count = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) {
                if (line.substr(line.find_first_not_of(" \t", 5)) == me) ++count;
                break;
            }
        }
    }
    return count;
}

class ConvertFaultTest : public testsupport::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        conversionRunning = 0;
        form().importmedia->SetFileName(source());
        form().saveaudio->SetFileName(dir.file("out.ac3"));
    }

    static const std::string& source()
    {
        static const media_fixtures::TempDir media;
        static const std::string tone =
            media_fixtures::MakeMedia(media.path(), "tone.wav", media_fixtures::LavfiTone(1, 48000, 2));
        return tone;
    }

    media_fixtures::TempDir dir;
};

// --- the encoder job's thread --------------------------------------------------------------

TEST_F(ConvertFaultTest, TheFlagIsSetBeforeTheEncoderJobBegins)
{
    std::optional<int> seenByTheJob;
    testsupport::OnNextThreadStart([&] { seenByTheJob = conversionRunning.load(); });
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(seenByTheJob.has_value()) << "Convert started no thread";
    EXPECT_EQ(*seenByTheJob, 1) << "the encoder job could end before Convert set the flag";
    ASSERT_TRUE(driver.WaitDone(60000)) << "no Finished within 60 s";
    EXPECT_EQ(driver.Seen().at(0).text, "Finished");
}

// The program's end (closing the window) waits only for jobs that hold it.
bool ExitHeld() { return !forms::TThread::WaitForExitHolds(std::chrono::milliseconds(0)); }

// Lets a held child start go on every way out of a test, so that no job is left waiting.
struct ChildStartHeld {
    ChildStartHeld() { testsupport::HoldNextChildStart(); }
    ~ChildStartHeld() { testsupport::ReleaseHeldChildStart(); }
    ChildStartHeld(const ChildStartHeld&) = delete;
    ChildStartHeld& operator=(const ChildStartHeld&) = delete;
};

// Closing the window at once after Convert must not cost the conversion: from the encoder job's
// construction until its child has started, the program's end waits for the job.
TEST_F(ConvertFaultTest, TheProgramsEndWaitsForTheEncoderJobUntilItsChildHasStarted)
{
    std::optional<bool> heldWhenTheJobBegins;
    testsupport::OnNextThreadStart([&] { heldWhenTheJobBegins = ExitHeld(); });
    ModalDriver driver;
    driver.AcceptBox();
    {
        const ChildStartHeld held;
        testsupport::Click(*form().Button1);
        ASSERT_TRUE(heldWhenTheJobBegins.has_value()) << "Convert started no thread";
        EXPECT_TRUE(*heldWhenTheJobBegins) << "the end would not wait for a job that has just begun";
        ASSERT_TRUE(testsupport::WaitForHeldChildStart(std::chrono::seconds(60))) << "no child start within 60 s";
        EXPECT_TRUE(ExitHeld()) << "the end would not wait for the child's start";
    }
    EXPECT_TRUE(forms::TThread::WaitForExitHolds(std::chrono::seconds(60))) << "the hold outlasts the child's start";
    ASSERT_TRUE(driver.WaitDone(60000)) << "no Finished within 60 s";
    EXPECT_EQ(driver.Seen().at(0).text, "Finished");
}

struct FailedStart {
    const char* name;
    std::uint8_t before;  // another conversion's flag, which a failed Convert must leave alone
};

void PrintTo(const FailedStart& row, std::ostream* out) { *out << row.name; }

class FailedStartTest : public ConvertFaultTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStartTest, ShowsTheErrorAndLeavesTheFlagAsItWas)
{
    conversionRunning = GetParam().before;
    testsupport::FailNextThreadStart(EAGAIN);
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone()) << "no error box";

    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, "Thread creation error: Resource temporarily unavailable.");
    EXPECT_EQ(driver.Seen()[0].title, forms::Application->Title());
    EXPECT_EQ(driver.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(conversionRunning.load(), GetParam().before);
    EXPECT_EQ(forms::TThread::Running(), 0) << "a follower runs without an encoder job";
    EXPECT_FALSE(ExitHeld()) << "the program's end would wait for a job that never runs";
    conversionRunning = 0;
}

INSTANTIATE_TEST_SUITE_P(Flag, FailedStartTest,
                         ::testing::Values(FailedStart{"ClearBefore", 0}, FailedStart{"SetByAnotherConversion", 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- the encoder run's reports -------------------------------------------------------------

struct Report {
    const char* name;
    faults::Fault fault;
    const char* text;
    bool startsEncoder;
};

void PrintTo(const Report& row, std::ostream* out) { *out << row.name; }

class ReportTest : public ConvertFaultTest, public ::testing::WithParamInterface<Report> {};

TEST_P(ReportTest, ShowsTheReportThenClosesWhatItHeldAndFinishes)
{
    const Report& row = GetParam();
    const std::set<std::string> pipesBefore = OpenPipes();
    faults::Plant(row.fault);
    ModalDriver driver;
    driver.AcceptBox().AcceptBox();
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone(60000)) << "no report and Finished within 60 s";
    ASSERT_TRUE(testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000))
        << "a job still runs 60 s after Finished";

    ASSERT_EQ(driver.Seen().size(), 2u);
    const testsupport::SeenWindow& report = driver.Seen()[0];
    EXPECT_EQ(report.text, row.text);
    EXPECT_EQ(report.title, "convert_fault_tests");
    EXPECT_EQ(report.title, fs::path(forms::Application->ExeName()).filename().string());
    EXPECT_EQ(report.icon, QMessageBox::Critical);
    EXPECT_EQ(report.buttons, 1);
    EXPECT_EQ(driver.Seen()[1].text, "Finished");

    EXPECT_EQ(conversionRunning.load(), 0);
    EXPECT_EQ(OpenPipes(), pipesBefore) << "an end of the job's pipe is still open";
    EXPECT_EQ(Children(), 0) << "an encoder is still running or unreaped";
    if (!row.startsEncoder) {
        EXPECT_FALSE(fs::exists(dir.file("out.ac3"))) << "an encoder ran";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportTest,
    ::testing::Values(Report{"NoWriteEnd", faults::Fault::PipeWithoutWriteEnd,
                             "Assertion failed: hWritePipe, file thread, line 80", false},
                      Report{"NoReadEnd", faults::Fault::PipeWithoutReadEnd,
                             "Assertion failed: hReadPipe, file thread, line 100", true},
                      Report{"ReadFails", faults::Fault::ReadFails,
                             "Assertion failed: ReadFile(hReadPipe, &dest, sizeof(dest), &BytesRead, NULL), file thread, "
                             "line 116",
                             true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
