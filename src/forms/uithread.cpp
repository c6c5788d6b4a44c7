#include "uithread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "application.h"

namespace forms::uithread {
namespace {

struct Call {
    const std::function<void()>* fn;
    bool done = false;
};

std::mutex mutex;
std::condition_variable finished;
std::deque<Call*> synchronizeQueue;  // guarded by mutex
bool draining = false;               // UI thread only
std::atomic<bool> shutDown{false};

QObject* Target()
{
    return QCoreApplication::instance();
}

// Runs one call on the UI thread; a failure goes to the error dialog, as for any event.
void RunGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        if (Application) Application->HandleException();
    }
}

void Complete(Call& call)
{
    std::lock_guard lock(mutex);
    call.done = true;
    finished.notify_all();
}

void WaitFor(Call& call)
{
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return call.done || shutDown.load(); });
}

void DrainSynchronizeQueue()
{
    if (draining) return;  // a modal loop inside a call: the outer drain goes on after it
    draining = true;
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard lock(mutex);
            if (synchronizeQueue.empty() || shutDown) break;
            call = synchronizeQueue.front();
            synchronizeQueue.pop_front();
        }
        RunGuarded(*call->fn);
        Complete(*call);
    }
    draining = false;
}

}  // namespace

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Post(QObject* context, std::function<void()> fn)
{
    if (shutDown || !context) return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void Invoke(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    if (shutDown) return;
    Call call{&fn};
    QMetaObject::invokeMethod(Target(), [&call] {
        if (shutDown) return;  // the waiting job has been let go already
        RunGuarded(*call.fn);
        Complete(call);
    }, Qt::QueuedConnection);
    WaitFor(call);
}

void Synchronize(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    Call call{&fn};
    {
        std::lock_guard lock(mutex);
        if (shutDown) return;
        synchronizeQueue.push_back(&call);
    }
    QMetaObject::invokeMethod(Target(), &DrainSynchronizeQueue, Qt::QueuedConnection);
    WaitFor(call);
}

void Shutdown()
{
    std::lock_guard lock(mutex);
    shutDown = true;
    synchronizeQueue.clear();
    finished.notify_all();
}

bool IsShutDown() { return shutDown; }

}  // namespace forms::uithread

#include "classes.h"

namespace forms::uithread {

void Fire(const TNotifyEvent& event, TObject* sender)
{
    if (!event) return;
    try {
        event(sender);
    } catch (...) {
        if (Application) Application->HandleException();
    }
}

}  // namespace forms::uithread
