// The thread class: held start, completion on the UI thread, one completion at a time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/application.h"
#include "forms/threads.h"
#include "forms/uithread.h"
#include "modal_driver.h"

using namespace forms;

namespace {

// Counts the entries of /proc/self/task, one per OS thread of this process on Linux.
std::size_t OsThreads()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Collects entries from job bodies on worker threads and from completions on the UI thread under
// one mutex; Entries hands back a copy, so Has searches it without holding the lock.
class Journal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    bool Has(const std::string& entry)
    {
        const auto all = Entries();
        return std::find(all.begin(), all.end(), entry) != all.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A job whose body and completion each add a named entry to the journal; with fail set the body
// throws, to see how TThread deals with a failing body.
class Job : public TThread {
public:
    Job(Journal& journal, std::string name, bool fail = false)
        : journal_(journal), name_(std::move(name)), fail_(fail)
    {
    }
    // Set by Done; true only when the completion ran on the UI thread and received this job as its
    // sender.
    bool onUiThreadAtCompletion = false;

    void Done(TObject* sender)
    {
        onUiThreadAtCompletion = uithread::IsUiThread() && sender == this;
        journal_.Add(name_ + " done");
    }

    // Opens a modal box between its two entries, so another completion that runs while the box is
    // open would show up between them in the journal.
    void DoneWithBox(TObject*)
    {
        journal_.Add(name_ + " box");
        Application->MessageBox("Finished", "Ombrix Message", MB_OK);
        journal_.Add(name_ + " done");
    }

protected:
    void Execute() override
    {
        journal_.Add(name_ + " body");
        if (fail_) throw std::runtime_error("kept, not shown");
    }

private:
    Journal& journal_;
    std::string name_;
    bool fail_;
};

// Polls until TThread::Running reports no thread left; each test ends with it so no job outlives
// its test.
bool AllEnded() { return testsupport::WaitUntil([] { return TThread::Running() == 0; }); }

// Holds the process's end from its construction; its body may let it go, then waits for the
// test's word.
class HoldingJob : public TThread {
public:
    explicit HoldingJob(bool releaseInBody) : releaseInBody_(releaseInBody) { HoldExit(); }
    // Fulfils the promise the body waits on; a std::promise can be set only once, so each job
    // takes one call.
    void Go() { gate_.set_value(); }

protected:
    void Execute() override
    {
        // Releasing before the wait makes the hold end while the thread still runs.
        if (releaseInBody_) ReleaseExitHold();
        gate_.get_future().wait();
    }

private:
    bool releaseInBody_;
    std::promise<void> gate_;
};

// Asks TThread::WaitForExitHolds whether every hold is gone within limit; the tests pass a zero
// limit where the answer must already stand.
bool NoExitHold(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return TThread::WaitForExitHolds(limit);
}

// The hold lasts from construction to the explicit release, the body's end or the destruction,
// whichever comes first; a job that runs on without it does not hold the end.
TEST(Threads, ExitHoldsLastFromConstructionToReleaseBodyEndOrDestruction)
{
    constexpr std::chrono::milliseconds none{0};
    auto* released = new HoldingJob(true);
    EXPECT_FALSE(NoExitHold(none)) << "held from construction, before Start";
    released->Start();
    EXPECT_TRUE(NoExitHold()) << "released by the body, which still runs";
    // The released job still waits at its gate, so it counts as running though it holds nothing.
    EXPECT_EQ(TThread::Running(), 1);

    auto* holding = new HoldingJob(false);
    holding->Start();
    EXPECT_FALSE(NoExitHold(std::chrono::milliseconds(50)));
    holding->Go();
    EXPECT_TRUE(NoExitHold()) << "released when the body ends";

    // Never started, so only the destructor can lift this job's hold.
    delete new HoldingJob(false);
    EXPECT_TRUE(NoExitHold(none)) << "released by the destructor";

    // Lets the first job end, which AllEnded needs.
    released->Go();
    ASSERT_TRUE(AllEnded());
}

TEST(Threads, BodyRunsOnlyAfterStartAndCompletionOnTheUiThread)
{
    Journal journal;
    auto* job = new Job(journal, "a");
    job->OnTerminate = {job, &Job::Done};
    // Spins the event loop for a while; the journal staying empty shows that construction and
    // setting OnTerminate start nothing.
    QTest::qWait(50);
    EXPECT_TRUE(journal.Entries().empty());
    job->Start();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return journal.Has("a done"); }));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"a body", "a done"}));
    EXPECT_TRUE(job->onUiThreadAtCompletion);
    ASSERT_TRUE(AllEnded());
    EXPECT_TRUE(job->Finished());
}

TEST(Threads, AFailingBodyIsKeptQuietlyAndCompletionStillRuns)
{
    Journal journal;
    auto* job = new Job(journal, "a", true);
    job->OnTerminate = {job, &Job::Done};
    job->Start();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return journal.Has("a done"); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(AllEnded());
    // The body's exception is kept on the job, as FatalException reports, while no modal box was
    // opened for it.
    EXPECT_TRUE(job->FatalException());
}

// The second job's completion waits until the first one's modal box has been dismissed.
TEST(Threads, CompletionsRunOneAtATimeInOrder)
{
    Journal journal;
    auto* first = new Job(journal, "first");
    auto* second = new Job(journal, "second");
    first->OnTerminate = {first, &Job::DoneWithBox};
    second->OnTerminate = {second, &Job::DoneWithBox};
    bool secondWaited = false;
    testsupport::ModalDriver driver;
    driver
        .Then([&](QWidget* box) {
            second->Start();
            QTest::qWait(300);  // the second body ends meanwhile
            // True only if the second body had ended but its completion had not yet begun while
            // the first completion's box was still open.
            secondWaited = journal.Has("second body") && !journal.Has("second box");
            // Queued, so the box is accepted from its own event loop after this step returns.
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        })
        .AcceptBox();
    first->Start();
    ASSERT_TRUE(driver.WaitDone());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return journal.Has("second done"); }));
    EXPECT_TRUE(secondWaited);
    // "second body" comes before "first done" because it ran while the box was open; "second box"
    // must follow "first done".
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"first body", "first box", "second body",
                                                           "first done", "second box", "second done"}));
    ASSERT_TRUE(AllEnded());
}

// A completion runs from inside the modal loop of a box that the UI thread shows.
TEST(Threads, CompletionRunsWhileAModalBoxIsOpen)
{
    Journal journal;
    auto* job = new Job(journal, "a");
    job->OnTerminate = {job, &Job::Done};
    bool ranInsideBox = false;
    testsupport::ModalDriver driver;
    driver.Then([&](QWidget* box) {
        job->Start();
        // The completion must arrive before this step accepts the box, that is, while the
        // MessageBox below is still open.
        ranInsideBox = testsupport::WaitUntil([&] { return journal.Has("a done"); });
        QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
    });
    Application->MessageBox("Open while the job ends", "Ombrix Message", MB_OK);
    EXPECT_TRUE(ranInsideBox);
    ASSERT_TRUE(AllEnded());
}

TEST(Threads, EndedJobsLeaveNoOsThreadBehind)
{
    Journal journal;
    // A first job lets the runtime start what it keeps for good (a sanitizer's own thread).
    (new Job(journal, "warm-up"))->Start();
    ASSERT_TRUE(AllEnded());
    QTest::qWait(100);
    const std::size_t before = OsThreads();
    for (int i = 0; i < 50; ++i) {
        auto* job = new Job(journal, std::to_string(i));
        // Odd-numbered jobs get a completion and even ones none, so both kinds must leave no
        // thread behind.
        if (i % 2) job->OnTerminate = {job, &Job::Done};
        job->Start();
    }
    ASSERT_TRUE(AllEnded());
    // Polled against the count taken after the warm-up job.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return OsThreads() <= before; }));
}

}  // namespace
