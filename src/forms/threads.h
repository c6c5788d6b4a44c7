// The thread class of the jobs.
#pragma once

#include <exception>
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

    // Job threads that have started and not yet ended, across the process.
    static int Running();

protected:
    virtual void Execute() = 0;

private:
    static void* Body(void* self);

    std::exception_ptr fatal_;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace forms
