// A stand-in for pthread_create in the test executable that links it: it forwards every call to
// the C library's (or a sanitizer's) own, except the next one made on a thread that armed it.
// So a test can make the start of a job thread fail, or see what the job's thread sees first.
#pragma once

#include <functional>

namespace testsupport {

// The next thread creation on the calling thread fails with `error`, creating nothing.
void FailNextThreadStart(int error);

// The next thread made on the calling thread runs `first` before its own body, and its creator
// waits until `first` has returned: what `first` sees is what the new thread sees at once.
void OnNextThreadStart(std::function<void()> first);

}  // namespace testsupport
