// The thread class of the jobs.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "classes.h"

namespace forms {

// A thread whose body is Execute. It is created held: the creator attaches what the body needs
// (OnTerminate among it) and then calls Start, so the body never meets a half-built object.
// When Execute has returned, OnTerminate runs on the UI thread while this thread waits; such
// completion calls run one at a time, in the order queued, from the message loop or any modal
// loop. The object is never freed by the class; its OS thread is detached and leaves nothing
// behind when it ends.
class TThread : public TObject {
public:
    TThread();
    ~TThread() override;

    // Lets the thread run; raises "Thread creation error: %s" when the system refuses one.
    void Start();

    TNotifyEvent OnTerminate;

    // What left Execute, kept and shown nowhere.
    std::exception_ptr FatalException() const { return fatal_; }
    bool Finished() const;

    // Runs fn on the UI thread after everything handed over before it, without waiting for it;
    // dropped once the UI has shut down.
    static void Queue(std::function<void()> fn);

    // Job threads that have started and not yet ended, across the process.
    static int Running();

    // For the process's end: waits until no job holds it (HoldExit), at most `limit`. False when
    // a hold is left at the limit.
    static bool WaitForExitHolds(std::chrono::milliseconds limit);

protected:
    virtual void Execute() = 0;

    // Makes the process's end wait for this job until ReleaseExitHold, the end of Execute, a
    // failed Start or the object's destruction, whichever comes first: for a first step that the
    // program's end must not cut off, such as starting a child that is to outlive it. Taken on
    // the creating thread, so that it is in place before the user can close anything.
    void HoldExit();
    void ReleaseExitHold();

private:
    static void* Body(void* self);

    std::exception_ptr fatal_;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace forms
