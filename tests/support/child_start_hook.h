// A stand-in for posix_spawn in the test executable that links it: it forwards every call to the
// C library's (or a sanitizer's) own, except the one that a test holds back. So a test can stop a
// job right before its child starts and look at what the program is in that moment.
#pragma once

#include <chrono>

namespace testsupport {

// The next child start in this process, on whatever thread, waits before it starts anything
// until ReleaseHeldChildStart.
void HoldNextChildStart();

// Whether a held child start has come and waits, by `limit`.
bool WaitForHeldChildStart(std::chrono::milliseconds limit);

void ReleaseHeldChildStart();

}  // namespace testsupport
