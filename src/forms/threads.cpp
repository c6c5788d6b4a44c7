#include "threads.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sysutils.h"
#include "uithread.h"

namespace forms {
namespace {

std::atomic<int> running{0};

// Job objects are never freed by the program; holding them here keeps them reachable until the
// process ends, as a global owner would. The list itself is never destroyed, so it still holds
// them while the process ends.
std::mutex registryMutex;
std::vector<TThread*>& registry = *new std::vector<TThread*>;

// The jobs that the process's end waits for.
std::mutex exitHoldMutex;
std::condition_variable exitHoldReleased;
int exitHolds = 0;

}  // namespace

struct TThread::State {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> holdsExit{false};
};

TThread::TThread() : state_(std::make_shared<State>())
{
    std::lock_guard lock(registryMutex);
    registry.push_back(this);
}

TThread::~TThread()
{
    ReleaseExitHold();
    std::lock_guard lock(registryMutex);
    std::erase(registry, this);
}

int TThread::Running() { return running.load(); }

void TThread::Queue(std::function<void()> fn) { uithread::Queue(std::move(fn)); }

void TThread::HoldExit()
{
    if (state_->holdsExit.exchange(true)) return;
    std::lock_guard lock(exitHoldMutex);
    ++exitHolds;
}

void TThread::ReleaseExitHold()
{
    if (!state_->holdsExit.exchange(false)) return;
    std::lock_guard lock(exitHoldMutex);
    if (--exitHolds == 0) exitHoldReleased.notify_all();
}

bool TThread::WaitForExitHolds(std::chrono::milliseconds limit)
{
    std::unique_lock lock(exitHoldMutex);
    return exitHoldReleased.wait_for(lock, limit, [] { return exitHolds == 0; });
}

bool TThread::Finished() const { return state_->finished.load(); }

void TThread::Start()
{
    if (state_->started.exchange(true)) return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins a job, so its thread releases its stack by itself when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    running.fetch_add(1);
    const int error = pthread_create(&thread, &attributes, &TThread::Body, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        running.fetch_sub(1);
        state_->started = false;
        ReleaseExitHold();
        throw Exception(std::string("Thread creation error: ") + std::strerror(error));
    }
}

void* TThread::Body(void* self)
{
    auto* job = static_cast<TThread*>(self);
    try {
        job->Execute();
    } catch (...) {
        job->fatal_ = std::current_exception();
    }
    job->ReleaseExitHold();
    if (job->OnTerminate) {
        uithread::Synchronize([job] { job->OnTerminate(job); });
    }
    job->state_->finished = true;
    running.fetch_sub(1);
    return nullptr;
}

}  // namespace forms
