// The job threads: the encoder run with the helper programs standing in for the encoder, the
// completion calls around it, and the follower of the output file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "main_window_test.h"
#include "modal_driver.h"
#include "thread.h"

using namespace ombrix;
using testsupport::ModalDriver;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

using testsupport::ScopedPath;

namespace {

constexpr int kLongWait = 60000;  // only a guard against a hang

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Whether a child of this process runs the program named `name`.
bool ChildRuns(const std::string& name)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (line.substr(open + 1, close - open - 1) == name && parent == ::getpid()) return true;
    }
    return false;
}

const std::string kStartReport =
    "Assertion failed: CreateProcess(NULL, argv.c_str(), NULL, NULL, TRUE, 0, 0, 0, &si, &pi), "
    "file thread, line 93";

// Completion handler: records each call, and whether a modal window was open when it ran.
struct Completions {
    std::vector<TObject*> senders;
    bool ranInsideModal = false;
    bool showFinished = false;
    int boxLinesAtLastCall = -1;

    void Done(TObject* sender)
    {
        senders.push_back(sender);
        boxLinesAtLastCall = ombrix::main->ResultsRE->Lines().Count();
        ranInsideModal = QApplication::activeModalWidget() != nullptr;
        if (showFinished) Application->MessageBox("Finished", "Ombrix Message", MB_OK);
    }
};

// An encoder job that also tells when its body has returned.
class ObservedTrad : public TTrad {
public:
    using TTrad::TTrad;
    std::atomic<bool> workDone{false};

protected:
    void Work() override
    {
        TTrad::Work();
        workDone = true;
    }
};

// A private folder, gone at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "ombrix-thread-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};


class ThreadTest : public testsupport::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        conversionRunning = 0;
    }

    TStrings& box() { return ombrix::main->ResultsRE->Lines(); }
    std::vector<std::string> BoxLines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < box().Count(); ++i) lines.push_back(box()[i]);
        return lines;
    }

    // Starts an encoder job as Convert does: handler attached and flag set before it can end.
    template <class Job = TTrad>
    Job* StartEncoder(const std::string& command, Completions& completions)
    {
        auto* job = new Job(command);
        job->OnTerminate = {&completions, &Completions::Done};
        conversionRunning = 1;
        job->Start();
        return job;
    }

    bool WaitCompletions(const Completions& completions, std::size_t count)
    {
        return WaitUntil([&] { return completions.senders.size() >= count; }, kLongWait);
    }
};

// --- the encoder run -----------------------------------------------------------------------

struct OutputCase {
    const char* name;
    const char* arguments;  // of print_bytes
    std::vector<std::string> lines;
};

void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

class EncoderOutputTest : public ThreadTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(EncoderOutputTest, ReplacesTheBoxWithOneLinePerChunk)
{
    ModalDriver driver;
    driver.AcceptBox();  // takes a report if one came, so that it shows up as a failure below
    box().Add("ffmpeg -i \"in.wav\" -y \"out.ac3\"");
    Completions completions;
    TTrad* job = StartEncoder(Quoted(HELPER_PRINT_BYTES) + " " + GetParam().arguments, completions);

    ASSERT_TRUE(WaitCompletions(completions, 1));
    EXPECT_EQ(completions.senders, std::vector<TObject*>{job});
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(BoxLines(), GetParam().lines);
    EXPECT_EQ(conversionRunning, 0);
}

std::string Xs(std::size_t count) { return std::string(count, 'x'); }

// The characters that print_bytes "utf8:P:W" writes, by their length in bytes.
const std::string kTwoBytes = "\xC3\xA9";
const std::string kThreeBytes = "\xE2\x82\xAC";
const std::string kFourBytes = "\xF0\x9F\x98\x80";
// What the box shows for bytes that are no whole character.
const std::string kBroken = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Sizes, EncoderOutputTest,
    ::testing::Values(
        OutputCase{"OneChunkAndARest", "4100", {Xs(4000), Xs(100)}},
        OutputCase{"LessThanAChunk", "100", {Xs(100)}},
        // A read of 0 bytes at the end of output is a short read: it adds its (empty) line and
        // ends the loop, with no report.
        OutputCase{"Nothing", "0", {""}},
        OutputCase{"TwoFullChunks", "8000", {Xs(4000), Xs(4000), ""}},
        // The chunk still counts 4000 bytes read, so the rest comes as a second line.
        OutputCase{"ZeroByteCutsItsLine", "4100 nul:10", {Xs(10), Xs(100)}},
        OutputCase{"ZeroByteInTheLastChunk", "4100 nul:4050", {Xs(4000), Xs(50)}},
        OutputCase{"ErrorAndOutputInOneStream", "30 alt:10", {Xs(10) + std::string(10, 'e') + Xs(10)}},
        // A character that a chunk's end cuts goes whole into the next chunk's line.
        OutputCase{"TwoByteCharacterCutAfterItsFirst", "4100 utf8:3999:2", {Xs(3999), kTwoBytes + Xs(99)}},
        OutputCase{"FourByteCharacterCutInTheMiddle", "4100 utf8:3998:4", {Xs(3998), kFourBytes + Xs(98)}},
        OutputCase{"FourByteCharacterCutBeforeItsLast", "4100 utf8:3997:4", {Xs(3997), kFourBytes + Xs(99)}},
        OutputCase{"CharacterThatEndsTheChunk", "4100 utf8:3996:4", {Xs(3996) + kFourBytes, Xs(100)}},
        // A zero byte hides the rest of its chunk, but not the character cut at the chunk's end.
        OutputCase{"CutCharacterAfterAZeroByte", "4100 nul:10 utf8:3999:2", {Xs(10), kTwoBytes + Xs(99)}},
        // The output itself ends inside a character: the last line shows it as it is.
        OutputCase{"OutputEndsInsideACharacter", "8000 utf8:3998:3 utf8:7999:2",
                   {Xs(3998), kThreeBytes + Xs(3998), kBroken}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ThreadTest, TenMegabytesFromABareNameOnPathFinishWithoutStall)
{
    // The encoder is found by its bare name, as Convert starts it.
    TempDir dir;
    fs::create_symlink(HELPER_PRINT_BYTES, dir.path() / "ffmpeg");
    const ScopedPath path(dir.path().string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : ""));
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    StartEncoder("ffmpeg 10000000", completions);

    ASSERT_TRUE(WaitCompletions(completions, 1));
    EXPECT_TRUE(driver.Seen().empty());
    // The first and the last 250 full chunks with the rest between them, then the read of 0
    // bytes at the end of output with its empty line.
    ASSERT_EQ(box().Count(), 502);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(box()[i], Xs(4000)) << "line " << i;
    EXPECT_EQ(box()[250], "[... 8000000 bytes left out ...]");
    for (int i = 251; i < 501; ++i) ASSERT_EQ(box()[i], Xs(4000)) << "line " << i;
    EXPECT_EQ(box()[501], "");
}

// --- output beyond the first and the last megabyte -----------------------------------------

constexpr std::size_t kKept = 1000000;  // of the head, and of the tail at most

struct LongOutputCase {
    const char* name;
    std::size_t bytes;
    std::size_t gap;  // 0: all shown
    std::optional<std::size_t> nulAt;
};

void PrintTo(const LongOutputCase& row, std::ostream* out) { *out << row.name; }

// The line of the chunk that print_bytes "stripes:4000" writes at `from`: its own letter, cut at
// a zero byte.
std::string StripeLine(std::size_t from, std::size_t size, std::optional<std::size_t> nulAt)
{
    if (nulAt && *nulAt >= from && *nulAt < from + size) size = *nulAt - from;
    return std::string(size, static_cast<char>('a' + from / 4000 % 26));
}

// The box's lines for the chunks over [from, to): full ones, then (withLast) the short last one.
void AddStripeLines(std::vector<std::string>& lines, std::size_t from, std::size_t to, bool withLast,
                    std::optional<std::size_t> nulAt)
{
    for (std::size_t at = from;; at += 4000) {
        const std::size_t size = std::min<std::size_t>(4000, to - at);
        if (size < 4000 && !withLast) return;
        lines.push_back(StripeLine(at, size, nulAt));
        if (size < 4000) return;
    }
}

class LongOutputTest : public ThreadTest, public ::testing::WithParamInterface<LongOutputCase> {};

TEST_P(LongOutputTest, ShowsTheHeadOneLineForWhatWasLeftOutAndTheTail)
{
    const LongOutputCase& row = GetParam();
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    std::string arguments = std::to_string(row.bytes) + " stripes:4000";
    if (row.nulAt) arguments += " nul:" + std::to_string(*row.nulAt);
    StartEncoder(Quoted(HELPER_PRINT_BYTES) + " " + arguments, completions);

    ASSERT_TRUE(WaitCompletions(completions, 1));
    EXPECT_TRUE(driver.Seen().empty());
    std::vector<std::string> expected;
    if (row.gap == 0) {
        AddStripeLines(expected, 0, row.bytes, true, row.nulAt);
    } else {
        AddStripeLines(expected, 0, kKept, false, row.nulAt);
        expected.push_back("[... " + std::to_string(row.gap) + " bytes left out ...]");
        AddStripeLines(expected, kKept + row.gap, row.bytes, true, row.nulAt);
    }
    const std::vector<std::string> lines = BoxLines();
    EXPECT_EQ(completions.boxLinesAtLastCall, static_cast<int>(expected.size())) << "the completion came early";
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongOutputTest,
    ::testing::Values(LongOutputCase{"HeadAndTailExactly", 2 * kKept, 0, std::nullopt},
                      LongOutputCase{"OneByteLess", 2 * kKept - 1, 0, std::nullopt},
                      LongOutputCase{"OneChunkMore", 2 * kKept + 4000, 4000, std::nullopt},
                      // The tail ends with a short chunk: whole chunks go, so the shown tail
                      // is a little under a megabyte.
                      LongOutputCase{"NotAMultipleOfTheChunk", 2 * kKept + 1234, 4000, std::nullopt},
                      // A zero byte still ends its chunk's line, also in the short last chunk.
                      LongOutputCase{"TenMegabytesWithAZeroByteAtTheEnd", 10001234, 8004000, 10000010}),
    [](const auto& row) { return std::string(row.param.name); });

// Characters cut by the head's end and by the tail's start go with what was left out, and the
// count says so; characters cut by a chunk's end inside the head and the tail show whole.
TEST_F(ThreadTest, CharactersCutByTheEdgesOfWhatWasLeftOutGoWithIt)
{
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    const std::size_t bytes = 2 * kKept + 4000, tail = kKept + 4000;
    StartEncoder(Quoted(HELPER_PRINT_BYTES) + " " + std::to_string(bytes) + " stripes:4000 utf8:3999:2 utf8:" +
                     std::to_string(kKept - 2) + ":4 utf8:" + std::to_string(tail - 2) + ":3 utf8:" +
                     std::to_string(tail + 3998) + ":4",
                 completions);

    ASSERT_TRUE(WaitCompletions(completions, 1));
    EXPECT_TRUE(driver.Seen().empty());
    std::vector<std::string> expected;
    AddStripeLines(expected, 0, kKept, false, std::nullopt);
    expected[0].resize(3999);
    expected[1] = kTwoBytes + expected[1].substr(1);
    expected[249].resize(3998);
    // 4000 left out whole, the 2 bytes of the head's last character and the 1 byte of the
    // character that the tail's first chunk finishes (its third byte is the chunk's first).
    expected.push_back("[... 4003 bytes left out ...]");
    const std::size_t firstOfTail = expected.size();
    AddStripeLines(expected, tail, bytes, true, std::nullopt);
    expected[firstOfTail] = expected[firstOfTail].substr(1, 3997);
    expected[firstOfTail + 1] = kFourBytes + expected[firstOfTail + 1].substr(2);
    const std::vector<std::string> lines = BoxLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST_F(ThreadTest, TheChildHoldsOnlyItsStandardHandlesNotAnotherJobsPipe)
{
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    StartEncoder(Quoted(HELPER_SLEEP_MS) + " 4000", completions);  // its pipe stays open meanwhile
    ASSERT_TRUE(WaitUntil([] { return ChildRuns("sleep_ms"); }, kLongWait)) << "the first child never started";
    StartEncoder(Quoted(HELPER_LIST_FDS), completions);
    ASSERT_TRUE(WaitCompletions(completions, 1));
    const std::string listing = box().Text();
    ASSERT_TRUE(WaitCompletions(completions, 2));
    EXPECT_TRUE(driver.Seen().empty());

    std::istringstream lines(listing);
    std::vector<std::string> fds;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) fds.push_back(line);
    }
    ASSERT_EQ(fds.size(), 3u) << listing;
    EXPECT_EQ(fds[0], "0 /dev/null");
    EXPECT_EQ(fds[1].rfind("1 pipe:[", 0), 0u);
    EXPECT_EQ(fds[2], "2 " + fds[1].substr(2)) << "output and error on the same pipe";
}

struct StartFailure {
    const char* name;
    const char* command;
};

void PrintTo(const StartFailure& row, std::ostream* out) { *out << row.name; }

class StartFailureTest : public ThreadTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ReportsTheStartThenEndsTheJobAsUsual)
{
    TempDir emptyFolder;  // the only place the search looks, so no encoder is found
    const ScopedPath path(emptyFolder.path().string());
    box().Clear();
    box().Add("before");
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    TTrad* job = StartEncoder(GetParam().command, completions);

    ASSERT_TRUE(WaitCompletions(completions, 1));
    ASSERT_EQ(driver.Seen().size(), 1u);
    const auto& report = driver.Seen()[0];
    EXPECT_EQ(report.text, kStartReport);
    EXPECT_EQ(report.title, fs::path(Application->ExeName()).filename().string());
    EXPECT_EQ(report.title, "thread_tests");
    EXPECT_EQ(report.icon, QMessageBox::Critical);
    EXPECT_EQ(report.buttons, 1);
    EXPECT_EQ(completions.senders, std::vector<TObject*>{job});
    EXPECT_EQ(conversionRunning, 0);
    EXPECT_EQ(BoxLines(), std::vector<std::string>{"before"}) << "nothing was read";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest,
                         ::testing::Values(StartFailure{"MissingEncoder", "ffmpeg -i \"in.wav\" -ab 192k -y \"out.ac3\""},
                                           StartFailure{"EmptyCommandLine", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- the window's own changes among a job's lines ------------------------------------------

// Waits for a job's body to end without running the event loop, so that the lines the job has
// given the box are still queued for the UI thread.
bool WaitWithoutEvents(const std::atomic<bool>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait);
    while (!done) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct WindowChange {
    const char* name;
    std::function<void(Tmain&)> change;  // on the UI thread, as a handler of the window makes it
    std::vector<std::string> lines;      // what the box then shows
};

void PrintTo(const WindowChange& row, std::ostream* out) { *out << row.name; }

class WindowChangeTest : public ThreadTest, public ::testing::WithParamInterface<WindowChange> {};

// A change that the window makes comes after every line that a job gave the box before it.
TEST_P(WindowChangeTest, ComesAfterTheLinesAJobGaveBefore)
{
    ModalDriver driver;
    driver.AcceptBox();  // "Finished" of the window's own completion, where there is one
    Completions completions;
    auto* job = StartEncoder<ObservedTrad>(Quoted(HELPER_PRINT_BYTES) + " 4100", completions);
    ASSERT_TRUE(WaitWithoutEvents(job->workDone)) << "the job's body did not end";
    GetParam().change(form());

    ASSERT_TRUE(WaitCompletions(completions, 1));
    EXPECT_EQ(BoxLines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WindowChangeTest,
    ::testing::Values(
        WindowChange{"CommandLine",
                     [](Tmain& window) { window.ResultsRE->Lines().Add("ffmpeg -i \"in.wav\" -y \"out.ac3\""); },
                     {Xs(4000), Xs(100), "ffmpeg -i \"in.wav\" -y \"out.ac3\""}},
        WindowChange{"Clear", [](Tmain& window) { window.ResultsRE->Lines().Clear(); }, {}},
        // Convert with the source as the output: the box is cleared for the message.
        WindowChange{"NotConverted",
                     [](Tmain& window) {
                         window.importmedia->SetFileName(HELPER_PRINT_BYTES);
                         window.saveaudio->SetFileName(HELPER_PRINT_BYTES);
                         testsupport::Click(*window.Button1);
                     },
                     {"Not converted: the output is the source file itself."}}),
    [](const auto& row) { return std::string(row.param.name); });

// --- completion calls ----------------------------------------------------------------------

TEST_F(ThreadTest, ASecondCompletionWaitsUntilTheFirstsBoxIsDismissed)
{
    Completions completions;
    completions.showFinished = true;
    ModalDriver driver;
    std::size_t callsWhileFirstBoxOpen = 0;
    ObservedTrad* second = nullptr;
    driver
        .Then([&](QWidget* box) {
            // The second job's body ends while the first's box is open, yet its completion must
            // wait for this box.
            second = StartEncoder<ObservedTrad>(Quoted(HELPER_PRINT_BYTES) + " 10", completions);
            EXPECT_TRUE(WaitUntil([&] { return second->workDone.load(); }, kLongWait));
            QTest::qWait(100);
            callsWhileFirstBoxOpen = completions.senders.size();
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        })
        .AcceptBox();
    TTrad* first = StartEncoder(Quoted(HELPER_PRINT_BYTES) + " 10", completions);

    ASSERT_TRUE(driver.WaitDone(kLongWait));
    ASSERT_TRUE(WaitCompletions(completions, 2));
    EXPECT_EQ(callsWhileFirstBoxOpen, 1u);
    EXPECT_EQ(completions.senders, (std::vector<TObject*>{first, second}));
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].text, "Finished");
}

TEST_F(ThreadTest, ACompletionRunsFromInsideAnOpenMessageBox)
{
    Completions completions;
    ModalDriver driver;
    driver.Then([&](QWidget* box) {
        EXPECT_TRUE(WaitCompletions(completions, 1));
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    StartEncoder(Quoted(HELPER_SLEEP_MS) + " 200", completions);
    Application->MessageBox("Please select an audio output", "Ombrix Message", MB_OK);

    EXPECT_EQ(completions.senders.size(), 1u);
    EXPECT_TRUE(completions.ranInsideModal);
}

class ThrowingJob : public TSortThread {
public:
    using TSortThread::TSortThread;

protected:
    void Work() override { throw std::runtime_error("body failed"); }
};

TEST_F(ThreadTest, ABodyThatThrowsStillCompletesAndShowsNothing)
{
    ModalDriver driver;
    driver.AcceptBox();
    Completions completions;
    auto* job = new ThrowingJob("");
    job->OnTerminate = {&completions, &Completions::Done};
    job->Start();

    ASSERT_TRUE(WaitCompletions(completions, 1));
    ASSERT_TRUE(WaitUntil([&] { return job->Finished(); }, kLongWait));
    QTest::qWait(50);
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_TRUE(job->FatalException() != nullptr);
}

class ArgvJob : public TSortThread {
public:
    using TSortThread::TSortThread;
    std::string seen = "unset";

protected:
    void Work() override { seen = argv.c_str(); }
};

TEST_F(ThreadTest, TheBodyReadsTheTextItWasMadeWithEvenEmpty)
{
    for (const char* text : {"", "ffmpeg -i \"a b.wav\""}) {
        ArgvJob* job;
        {
            std::string creators = text;
            job = new ArgvJob(creators);
            creators.assign("changed by the creator");
        }
        job->Start();
        ASSERT_TRUE(WaitUntil([&] { return job->Finished(); }, kLongWait));
        EXPECT_EQ(job->seen, text);
    }
}

// --- the follower --------------------------------------------------------------------------

class FollowerTest : public ThreadTest {
protected:
    TProgressBar& bar() { return *ombrix::main->bar; }

    void Write(std::uintmax_t size) const
    {
        { std::ofstream create(file, std::ios::app); }
        fs::resize_file(file, size);
    }

    // Lets the posted position changes of a job that has ended reach the bar.
    void WaitEnded(TBar* job)
    {
        ASSERT_TRUE(WaitUntil([&] { return job->Finished(); }, kLongWait)) << "the follower never ended";
        QCoreApplication::sendPostedEvents();
    }

    TempDir dir;
    fs::path file = dir.path() / "out.ac3";
};

TEST_F(FollowerTest, AClearFlagEndsItBeforeItsFirstPoll)
{
    Write(5000);
    bar().SetPosition(7);
    auto* job = new TBar(file.string());
    job->Start();
    WaitEnded(job);
    EXPECT_EQ(bar().Position(), 7);
}

TEST_F(FollowerTest, FollowsAFileThatAppearsLateAndGrows)
{
    bar().SetMax(1000);
    conversionRunning = 1;
    auto* job = new TBar(file.string());
    job->Start();
    QTest::qWait(250);
    EXPECT_EQ(bar().Position(), 0) << "no file yet";
    Write(12345);
    EXPECT_TRUE(WaitUntil([&] { return bar().Position() == 12345; }, kLongWait));
    Write(70000);
    EXPECT_TRUE(WaitUntil([&] { return bar().Position() == 70000; }, kLongWait)) << "above the maximum, unscaled";
    EXPECT_FALSE(job->Finished());
    conversionRunning = 0;
    WaitEnded(job);
}

TEST_F(FollowerTest, AnEmptyPathNamesNoFileAndTheFlagStillEndsIt)
{
    bar().SetPosition(7);
    conversionRunning = 1;
    auto* job = new TBar("");
    job->Start();
    QTest::qWait(250);
    EXPECT_FALSE(job->Finished());
    conversionRunning = 0;
    WaitEnded(job);
    EXPECT_EQ(bar().Position(), 7);
}

// A named pipe as the output: the follower never opens it, so it neither stands in for the
// encoder's reader (whose writes would break when it closes) nor waits for a writer.
TEST_F(FollowerTest, NeverOpensANamedPipe)
{
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // A writer's non-blocking open succeeds only while someone has the pipe open for reading.
    const auto readerPresent = [&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    };
    bar().SetPosition(7);
    conversionRunning = 1;
    auto* job = new TBar(file.string());
    job->Start();
    const bool opened = WaitUntil(readerPresent, 350);  // three polls
    conversionRunning = 0;
    readerPresent();  // a follower waiting in open() goes on, so the test ends either way
    EXPECT_FALSE(opened) << "the follower opened the named pipe";
    WaitEnded(job);
    EXPECT_EQ(bar().Position(), 7);
}

// A measurement handed over before the flag was cleared, but reaching the UI thread only after
// "Finished" has put the bar back to 0, must not show there: the follower's second poll proves
// the first one's size is on its way, and nothing is let through until the end is done.
TEST_F(FollowerTest, AMeasurementOvertakenByTheEndNeverReachesTheBar)
{
    Write(5000);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    const auto waitOpen = [&] {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, kLongWait) != 1) return false;
        char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    conversionRunning = 1;
    auto* job = new TBar(file.string());
    job->Start();
    const bool polledTwice = waitOpen() && waitOpen();
    conversionRunning = 0;
    ::close(watch);
    ASSERT_TRUE(polledTwice);
    // Waited for without turning the event loop, so that what the follower handed over stays queued.
    for (int waited = 0; !job->Finished() && waited < kLongWait; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(job->Finished());
    bar().SetPosition(0);  // as "Finished" leaves it
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar().Position(), 0);
}

TEST_F(FollowerTest, ASizeBeyondThirtyTwoBitsShowsTheBarFull)
{
    Write(std::uintmax_t{3} << 30);  // sparse: takes no room
    conversionRunning = 1;
    auto* job = new TBar(file.string());
    job->Start();
    EXPECT_TRUE(WaitUntil([&] { return bar().Position() == INT32_MAX; }, kLongWait));
    conversionRunning = 0;
    WaitEnded(job);
}

}  // namespace
