/*
 * Defines posix_spawn in the test executable, so every child start passes through a small hold
 * state before reaching the next definition the dynamic linker finds. A test arms the hold, waits
 * for a spawning thread to reach Waiting, inspects the program, then releases it. The spawning
 * thread resets the state to None and goes on. All states are guarded by one mutex, and every
 * change wakes all waiters on one condition variable.
 */
#include "child_start_hook.h"

#include <dlfcn.h>
#include <spawn.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace testsupport {
namespace {

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                      char* const[], char* const[]);

// The next definition after this executable's: the C library's, or a sanitizer's interceptor.
Spawn RealSpawn()
{
    // The lookup is done once and cached. Without a next definition no child could ever start, so
    // the process aborts.
    static const Spawn real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
    if (real == nullptr) std::abort();
    return real;
}

enum class Hold { None, Armed, Waiting, Released };

std::mutex mutex;
std::condition_variable changed;
Hold hold = Hold::None;

void Set(Hold next)
{
    const std::lock_guard lock(mutex);
    hold = next;
    changed.notify_all();
}

}  // namespace

void HoldNextChildStart() { Set(Hold::Armed); }

bool WaitForHeldChildStart(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [] { return hold == Hold::Waiting; });
}

void ReleaseHeldChildStart() { Set(Hold::Released); }

}  // namespace testsupport

using namespace testsupport;

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    {
        std::unique_lock lock(mutex);
        if (hold == Hold::Armed) {
            hold = Hold::Waiting;
            changed.notify_all();
            changed.wait(lock, [] { return hold == Hold::Released; });
            // The state goes back to None so that only one start is held per arming; later starts
            // pass straight through.
            hold = Hold::None;
        }
    }
    return RealSpawn()(pid, path, actions, attributes, argv, envp);
}
