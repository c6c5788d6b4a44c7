// How work from job threads reaches the user interface thread. Internal to the form layer.
#pragma once

#include <functional>

class QObject;

namespace forms::uithread {

bool IsUiThread();

// Queued, never blocking: runs fn on the UI thread after everything posted before it, as long
// as context still exists. Dropped once the UI has shut down.
void Post(QObject* context, std::function<void()> fn);

// Like Post, with no context of its own: runs as long as the UI runs.
void Queue(std::function<void()> fn);

// Queued like Post, for work too long to run at once: step runs on the UI thread, and until it
// returns true it runs again, before anything queued after it, each time after the event loop
// has had a turn. A step must not run a modal loop.
void PostSteps(QObject* context, std::function<bool()> step);

// Runs fn on the UI thread and waits for it; directly when called there. Used for message boxes
// that a job must wait for. Returns without running fn once the UI has shut down.
void Invoke(const std::function<void()>& fn);

// Like Invoke, but calls run one at a time in the order queued, also when one of them runs a
// modal loop: a call queued meanwhile waits for the first to return.
void Synchronize(const std::function<void()>& fn);

// Called when the message loop has ended: pending and future calls are dropped, and every
// job thread waiting in Invoke or Synchronize goes on.
void Shutdown();

}  // namespace forms::uithread

namespace forms {
class TNotifyEvent;
class TObject;
}  // namespace forms

namespace forms::uithread {

// Calls an event handler; a failure that leaves it goes to the error dialog and stops there.
void Fire(const TNotifyEvent& event, TObject* sender);

}  // namespace forms::uithread
