#include "uithread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "application.h"
#include "classes.h"

namespace forms::uithread {
namespace {

// A caller on a job thread, waiting for its call to have run on the UI thread.
struct Waiter {
    const std::function<void()>* fn;
    bool done = false;
};

enum class Kind { Post, Step, Invoke, Synchronize };

struct Item {
    Kind kind;
    QPointer<QObject> context;   // Post, Step: runs only while this still exists
    std::function<void()> fn;    // Post
    std::function<bool()> step;  // Step: true once done
    Waiter* waiter = nullptr;    // Invoke, Synchronize
};

// Everything a job hands to the UI thread passes through this queue, under this mutex. Qt's
// event queue only carries an empty wake-up, so the hand-over is ordered by a lock that every
// tool can see, and one queue keeps all changes in the order the jobs made them.
std::mutex mutex;
std::condition_variable finished;
std::deque<Item> queue;               // guarded by mutex
bool wakeUpPosted = false;            // guarded by mutex
std::atomic<bool> shutDown{false};
bool synchronizing = false;           // UI thread only

// Runs one call on the UI thread; a failure goes to the error dialog, as for any event.
void RunGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        if (Application) Application->HandleException();
    }
}

void Complete(Waiter& waiter)
{
    std::lock_guard lock(mutex);
    waiter.done = true;
    finished.notify_all();
}

// Takes the first item that may run now, and where it stood. While a Synchronize call runs a
// modal loop, later Synchronize calls wait for it; everything else goes on.
bool TakeNext(Item& next, std::size_t& place)
{
    std::lock_guard lock(mutex);
    if (shutDown) return false;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->kind == Kind::Synchronize && synchronizing) continue;
        next = std::move(*it);
        place = static_cast<std::size_t>(it - queue.begin());
        queue.erase(it);
        return true;
    }
    return false;
}

QObject* TheDispatcher();
const QEvent::Type WakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());

// One wake-up at a time: Qt delivers the wake-ups already posted in the same pass, so a second
// one would run a step again before the event loop had its turn.
void PostWakeUp(std::unique_lock<std::mutex>& lock)
{
    const bool post = !wakeUpPosted;
    wakeUpPosted = true;
    lock.unlock();
    if (post) QCoreApplication::postEvent(TheDispatcher(), new QEvent(WakeUp));
}

// A step that is not done goes back where it stood (nothing before it can have run meanwhile,
// as a step runs no modal loop) and waits for the next wake-up.
void PutBack(Item item, std::size_t place)
{
    std::unique_lock lock(mutex);
    if (shutDown) return;
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(std::min(place, queue.size())), std::move(item));
    PostWakeUp(lock);
}

bool RunStep(const Item& item)
{
    try {
        return item.step();
    } catch (...) {
        if (Application) Application->HandleException();
        return true;
    }
}

void Drain()
{
    std::size_t place = 0;
    for (Item item; TakeNext(item, place);) {
        switch (item.kind) {
        case Kind::Post:
            if (item.context) RunGuarded(item.fn);
            break;
        case Kind::Step:
            if (item.context && !RunStep(item)) {
                PutBack(std::move(item), place);
                return;
            }
            break;
        case Kind::Invoke:
            RunGuarded(*item.waiter->fn);
            Complete(*item.waiter);
            break;
        case Kind::Synchronize:
            synchronizing = true;
            RunGuarded(*item.waiter->fn);
            synchronizing = false;
            Complete(*item.waiter);
            break;
        }
    }
}

// Receives only the wake-ups, and reads nothing of them: what to run is in the queue.
class Dispatcher final : public QObject {
protected:
    void customEvent(QEvent*) override
    {
        {
            std::lock_guard lock(mutex);
            wakeUpPosted = false;
        }
        Drain();
    }
};

QObject* TheDispatcher()
{
    static QObject* const dispatcher = [] {
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return dispatcher;
}

void Enqueue(Item item)
{
    std::unique_lock lock(mutex);
    if (shutDown) return;
    queue.push_back(std::move(item));
    PostWakeUp(lock);
}

void RunAndWait(Kind kind, const std::function<void()>& fn)
{
    Waiter waiter{&fn};
    Item item;
    item.kind = kind;
    item.waiter = &waiter;
    Enqueue(std::move(item));
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return waiter.done || shutDown.load(); });
}

}  // namespace

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Post(QObject* context, std::function<void()> fn)
{
    if (!context) return;
    Item item;
    item.kind = Kind::Post;
    item.context = context;
    item.fn = std::move(fn);
    Enqueue(std::move(item));
}

void Queue(std::function<void()> fn) { Post(TheDispatcher(), std::move(fn)); }

void PostSteps(QObject* context, std::function<bool()> step)
{
    if (!context) return;
    Item item;
    item.kind = Kind::Step;
    item.context = context;
    item.step = std::move(step);
    Enqueue(std::move(item));
}

void Invoke(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    RunAndWait(Kind::Invoke, fn);
}

void Synchronize(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    RunAndWait(Kind::Synchronize, fn);
}

void Shutdown()
{
    std::lock_guard lock(mutex);
    shutDown = true;
    queue.clear();
    finished.notify_all();
}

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
