#include "thread_start_hook.h"

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace testsupport {
namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The next definition after this executable's: the C library's, or a sanitizer's interceptor,
// which then still sees every thread.
Create RealCreate()
{
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (real == nullptr) std::abort();
    return real;
}

// Armed per thread, so threads that Qt or glib start elsewhere meanwhile go through untouched.
thread_local int failWith = 0;
thread_local std::function<void()> runFirst;

struct HeldStart {
    void* (*body)(void*);
    void* argument;
    std::function<void()> first;
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
};

void* RunFirstThenBody(void* raw)
{
    auto* held = static_cast<HeldStart*>(raw);
    held->first();
    void* (*const body)(void*) = held->body;
    void* const argument = held->argument;
    {
        const std::lock_guard lock(held->mutex);
        held->done = true;
        held->ran.notify_one();  // under the lock: the creator frees held once it sees done
    }
    return body(argument);
}

}  // namespace

void FailNextThreadStart(int error) { failWith = error; }

void OnNextThreadStart(std::function<void()> first) { runFirst = std::move(first); }

}  // namespace testsupport

using namespace testsupport;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument)
{
    if (failWith != 0) {
        return std::exchange(failWith, 0);
    }
    if (!runFirst) return RealCreate()(thread, attributes, body, argument);

    HeldStart held{body, argument, std::exchange(runFirst, nullptr), {}, {}, false};
    const int error = RealCreate()(thread, attributes, &RunFirstThenBody, &held);
    if (error != 0) return error;
    std::unique_lock lock(held.mutex);
    held.ran.wait(lock, [&] { return held.done; });
    return 0;
}
