#include "winapi.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "detail/fd.h"
#include "faults.h"

namespace winapi {

using detail::Fd;
using detail::retryOnEintr;

namespace {

// What a pipe's read end holds: the descriptor and the bytes that a wait on a
// writing child has taken out of the pipe already. Without retention every such
// byte is kept; with it, the first headLimit bytes and a ring of the last ones.
struct PipeState {
    Fd readFd;
    bool endOfOutput = false;

    std::uint64_t headLimit = UINT64_MAX;
    std::size_t tailLimit = 0;
    std::size_t unit = 1;
    std::uint64_t taken = 0;  // Bytes taken out of the pipe so far, by waits and reads alike.

    std::string head;
    std::size_t headRead = 0;  // First byte of head not yet handed to ReadFile.
    std::vector<char> ring;    // tailLimit bytes once the head is full.
    std::size_t ringStart = 0;
    std::size_t ringSize = 0;
    std::uint64_t leftOut = 0;  // Bytes dropped right before the ring's first byte.

    std::uint64_t gapBeforeNextByte() const { return headRead == head.size() ? leftOut : 0; }

    // Hands out buffered bytes in their order; a read that reaches a gap ends there, so the
    // caller can learn of it before the next byte.
    std::size_t takeBuffered(char* destination, std::size_t wanted) {
        std::size_t count = std::min(wanted, head.size() - headRead);
        std::memcpy(destination, head.data() + headRead, count);
        headRead += count;
        if (headRead == head.size()) {
            std::string().swap(head);
            headRead = 0;
        }
        if (count == wanted || (count > 0 && leftOut > 0)) return count;
        const std::size_t fromRing = std::min(wanted - count, ringSize);
        if (fromRing > 0) {
            const std::size_t first = std::min(fromRing, ring.size() - ringStart);
            std::memcpy(destination + count, ring.data() + ringStart, first);
            std::memcpy(destination + count + first, ring.data(), fromRing - first);
            dropFromRing(fromRing);
            leftOut = 0;
        }
        return count + fromRing;
    }

    void dropFromRing(std::size_t count) {
        ringStart = ring.empty() ? 0 : (ringStart + count) % ring.size();
        ringSize -= count;
    }

    void keep(const char* bytes, std::size_t count) {
        if (taken < headLimit) {
            const std::size_t toHead = static_cast<std::size_t>(std::min<std::uint64_t>(count, headLimit - taken));
            head.append(bytes, toHead);
            bytes += toHead;
            count -= toHead;
            taken += toHead;
        }
        if (count == 0) return;
        taken += count;
        keepInTail(bytes, count);
    }

    void keepInTail(const char* bytes, std::size_t count) {
        if (ringSize + count > tailLimit) {
            // Whole units go, so the bytes after the gap keep their place in the reader's chunks.
            // As tailLimit is at least one unit, what goes is always there and something stays.
            const std::size_t excess = ringSize + count - tailLimit;
            const std::size_t drop = (excess + unit - 1) / unit * unit;
            const std::size_t fromRing = std::min(drop, ringSize);
            dropFromRing(fromRing);
            bytes += drop - fromRing;
            count -= drop - fromRing;
            leftOut += drop;
        }
        if (ring.empty()) ring.resize(tailLimit);
        std::size_t end = (ringStart + ringSize) % ring.size();
        const std::size_t first = std::min(count, ring.size() - end);
        std::memcpy(ring.data() + end, bytes, first);
        std::memcpy(ring.data(), bytes + first, count - first);
        ringSize += count;
    }

    // Moves what the pipe holds now into memory, at most one slice. The read does not block:
    // poll or FIONREAD has just reported bytes and this thread is the only reader. 0 when the
    // pipe gives nothing more (end or error).
    std::size_t drainOnce(std::size_t most = 64 * 1024) {
        char slice[64 * 1024];
        const ssize_t got =
            retryOnEintr([&] { return ::read(readFd.get(), slice, std::min(most, sizeof slice)); });
        if (got == 0) endOfOutput = true;
        if (got <= 0) return 0;
        keep(slice, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }

    // Takes in, without blocking, what the pipe holds at this moment.
    void drainHeld() {
        int held = 0;
        if (::ioctl(readFd.get(), FIONREAD, &held) != 0) return;
        for (auto left = static_cast<std::size_t>(std::max(held, 0)); left > 0;) {
            const std::size_t got = drainOnce(left);
            if (got == 0) return;
            left -= got;
        }
    }
};

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks extern "C" for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

void reapInBackground(Fd pidfd) noexcept {
    try {
        // The child may run for days; a parked thread reaps it then, so closing
        // its handle neither blocks the caller nor leaves a zombie behind.
        std::thread([fd = std::move(pidfd)] {
            siginfo_t info{};
            retryOnEintr([&] { return ::waitid(P_PIDFD, static_cast<id_t>(fd.get()), &info, WEXITED); });
        }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until this process ends.
    }
}

struct ProcessState {
    pid_t pid = 0;
    Fd pidfd;
    bool reaped = false;
    // The pipes the child writes into, emptied while someone waits for it.
    std::vector<std::shared_ptr<PipeState>> outputs;

    ProcessState() = default;
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;
    ~ProcessState() {
        if (!reaped && pidfd.valid()) reapInBackground(std::move(pidfd));
    }

    void reap() {
        siginfo_t info{};
        // ECHILD means someone else reaped it; either way it has ended.
        retryOnEintr([&] { return ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED); });
        reaped = true;
        pidfd.reset();
        outputs.clear();
    }
};

enum class Kind { PipeRead, PipeWrite, Process, Thread };

}  // namespace

struct HandleObject {
    Kind kind;
    std::shared_ptr<PipeState> pipe;        // PipeRead, PipeWrite
    Fd writeFd;                             // PipeWrite
    std::shared_ptr<ProcessState> process;  // Process, Thread
};

namespace {

// Every live handle, so that a stale or foreign HANDLE gives FALSE instead of a crash.
struct Registry {
    std::mutex mutex;
    std::unordered_set<HandleObject*> live;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

HANDLE adopt(std::unique_ptr<HandleObject> object) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.live.insert(object.get());
    return object.release();
}

HandleObject* find(HANDLE handle) {
    if (handle == nullptr) return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.live.count(handle) != 0 ? handle : nullptr;
}

std::unique_ptr<HandleObject> disown(HANDLE handle) {
    if (handle == nullptr) return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.live.erase(handle) != 0 ? std::unique_ptr<HandleObject>(handle) : nullptr;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string runningProgramFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string searchPath() {
    if (const char* path = ::getenv("PATH")) return path;
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    std::string fallback(size, '\0');
    if (size > 0) ::confstr(_CS_PATH, fallback.data(), size);
    fallback.resize(size > 0 ? size - 1 : 0);
    return fallback;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The program's folder first, then PATH; the current folder only as a PATH entry.
std::optional<std::string> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    if (const std::string own = runningProgramFolder(); !own.empty()) {
        std::string candidate = joinPath(own, name);
        if (isExecutableFile(candidate)) return candidate;
    }
    const std::string path = searchPath();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            std::string candidate = joinPath(path.substr(start, end - start), name);
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A standard handle for the child: a fresh copy of the descriptor at 3 or above,
// so that placing it on 0, 1 or 2 never overwrites another source.
bool standardSource(HANDLE handle, bool input, Fd& copy, std::vector<std::shared_ptr<PipeState>>& outputs) {
    if (handle == nullptr) return true;
    HandleObject* object = find(handle);
    if (object == nullptr) return false;
    int fd = -1;
    if (input && object->kind == Kind::PipeRead && object->pipe->readFd.valid()) {
        fd = object->pipe->readFd.get();
    } else if (!input && object->kind == Kind::PipeWrite && object->writeFd.valid()) {
        fd = object->writeFd.get();
        if (std::find(outputs.begin(), outputs.end(), object->pipe) == outputs.end()) {
            outputs.push_back(object->pipe);
        }
    } else {
        return false;
    }
    copy.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    return copy.valid();
}

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // A descriptor copy on target, or /dev/null when there is none.
    bool place(const Fd& source, int target, int nullMode) {
        if (source.valid()) return ::posix_spawn_file_actions_adddup2(&actions_, source.get(), target) == 0;
        return ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", nullMode, 0) == 0;
    }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// Once for the process, before its first child: an ignored disposition is what a child
// inherits through exec, and this process never relies on SIGPIPE either (a write into a pipe
// without a reader fails with EPIPE, as on Windows).
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    });
}

bool startProcess(LPCSTR applicationName, LPSTR commandLine, const STARTUPINFOA& startup,
                  PROCESS_INFORMATION& info) {
    std::vector<std::string> args =
        commandLine != nullptr ? SplitCommandLine(commandLine) : std::vector<std::string>();
    std::optional<std::string> program;
    if (applicationName != nullptr) {
        // An application name is a path, relative to the current folder, never searched.
        const std::string name = applicationName;
        if (name.empty()) return false;
        program = name.find('/') == std::string::npos ? findProgram("./" + name) : findProgram(name);
        if (args.empty()) args.push_back(name);
    } else {
        if (args.empty()) return false;
        program = findProgram(args.front());
    }
    if (!program) return false;

    Fd input, output, error;
    auto process = std::make_shared<ProcessState>();
    const bool useStdHandles = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    if (useStdHandles && (!standardSource(startup.hStdInput, true, input, process->outputs) ||
                          !standardSource(startup.hStdOutput, false, output, process->outputs) ||
                          !standardSource(startup.hStdError, false, error, process->outputs))) {
        return false;
    }

    SpawnActions actions;
    if (!actions.ok() || !actions.place(input, 0, O_RDONLY)) return false;
    if (useStdHandles && (!actions.place(output, 1, O_WRONLY) || !actions.place(error, 2, O_WRONLY))) return false;
    if (::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return false;

    // Every signal but SIGPIPE goes back to its default in the child; SIGPIPE keeps the
    // ignored disposition, so a reader that has gone (this program ended) makes the child's
    // writes fail instead of killing it. A session of its own keeps the child out of this
    // program's process group and away from its terminal: Ctrl+C there, or the terminal
    // closing, ends this program but not an encoder half-way through its file.
    ignoreBrokenPipes();
    SpawnAttributes attributes;
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGPIPE);
    sigemptyset(&none);
    if (!attributes.ok() || ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        ::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(),
                                     POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID) != 0) {
        return false;
    }

    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    auto processObject = std::make_unique<HandleObject>();
    processObject->kind = Kind::Process;
    auto threadObject = std::make_unique<HandleObject>();
    threadObject->kind = Kind::Thread;

    // glibc reports a failed exec here, before it returns.
    pid_t pid = 0;
    if (::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) {
        return false;
    }
    process->pid = pid;
    process->pidfd.reset(openPidfd(pid));
    if (!process->pidfd.valid()) {
        // Nothing to wait on: hand the child to a reaper and report the failure.
        std::thread([pid] {
            siginfo_t reaped{};
            retryOnEintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &reaped, WEXITED); });
        }).detach();
        return false;
    }
    processObject->process = process;
    threadObject->process = std::move(process);
    info.hProcess = adopt(std::move(processObject));
    info.hThread = adopt(std::move(threadObject));
    info.dwProcessId = static_cast<DWORD>(pid);
    info.dwThreadId = static_cast<DWORD>(pid);
    return true;
}

// Milliseconds left until deadline, rounded up so that poll never wakes early.
int pollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

DWORD waitForProcess(ProcessState& process, DWORD milliseconds) {
    if (process.reaped) return WAIT_OBJECT_0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (milliseconds != INFINITE) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    std::vector<PipeState*> draining;
    for (const auto& pipe : process.outputs) {
        if (pipe->readFd.valid() && !pipe->endOfOutput) draining.push_back(pipe.get());
    }
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd{process.pidfd.get(), POLLIN, 0});
        for (PipeState* pipe : draining) fds.push_back(pollfd{pipe->readFd.get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), pollTimeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WAIT_FAILED;
        }
        if (fds[0].revents != 0) {
            // What the child wrote last may still be in the pipe: take it in, so the tail
            // that a retention keeps is the real one.
            for (PipeState* pipe : draining) pipe->drainHeld();
            process.reap();
            return WAIT_OBJECT_0;
        }
        for (std::size_t i = fds.size() - 1; i >= 1; --i) {
            if (fds[i].revents != 0 && draining[i - 1]->drainOnce() == 0) {
                // At end of output or on an error; ReadFile will meet either itself.
                draining.erase(draining.begin() + static_cast<std::ptrdiff_t>(i - 1));
            }
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return WAIT_TIMEOUT;
    }
}

BOOL readPipe(PipeState& pipe, char* destination, DWORD wanted, DWORD& got) {
    std::size_t count = pipe.takeBuffered(destination, wanted);
    const bool atGap = count > 0 && count < wanted && pipe.gapBeforeNextByte() > 0;
    if (count < wanted && !atGap && !pipe.endOfOutput && pipe.readFd.valid()) {
        const int fd = pipe.readFd.get();
        if (count > 0) {
            // Top up with what the pipe holds already, without waiting for more.
            pollfd ready{fd, POLLIN, 0};
            if (retryOnEintr([&] { return ::poll(&ready, 1, 0); }) < 0) return FALSE;
            if (ready.revents == 0) {
                got = static_cast<DWORD>(count);
                return TRUE;
            }
        }
        const ssize_t n = retryOnEintr([&] { return ::read(fd, destination + count, wanted - count); });
        if (n < 0) return count > 0 ? (got = static_cast<DWORD>(count), TRUE) : FALSE;
        // A read of 0 bytes means every write end is closed: the output is over.
        if (n == 0) pipe.endOfOutput = true;
        if (n > 0) {
            pipe.taken += static_cast<std::uint64_t>(n);
            pipe.leftOut = 0;
        }
        count += static_cast<std::size_t>(n);
    }
    got = static_cast<DWORD>(count);
    return TRUE;
}

}  // namespace

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES*, DWORD nSize) try {
    if (hReadPipe == nullptr || hWritePipe == nullptr) return FALSE;
    int ends[2];
    // Close-on-exec from birth: a child started by another thread meanwhile must not inherit it.
    if (::pipe2(ends, O_CLOEXEC) != 0) return FALSE;
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    if (nSize > 0) {
        // Above /proc/sys/fs/pipe-max-size this fails; the wait drains the pipe anyway.
        ::fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(std::min<DWORD>(nSize, INT_MAX)));
    }
    auto pipe = std::make_shared<PipeState>();
    pipe->readFd = std::move(readEnd);
    auto reader = std::make_unique<HandleObject>();
    reader->kind = Kind::PipeRead;
    reader->pipe = pipe;
    auto writer = std::make_unique<HandleObject>();
    writer->kind = Kind::PipeWrite;
    writer->pipe = std::move(pipe);
    writer->writeFd = std::move(writeEnd);
    HANDLE read = adopt(std::move(reader));
    try {
        *hWritePipe = adopt(std::move(writer));
    } catch (...) {
        CloseHandle(read);
        throw;
    }
    *hReadPipe = read;
    faults::AfterCreatePipe(hReadPipe, hWritePipe);
    return TRUE;
} catch (...) {
    return FALSE;
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, SECURITY_ATTRIBUTES*,
                    SECURITY_ATTRIBUTES*, BOOL, DWORD, void* lpEnvironment, LPCSTR lpCurrentDirectory,
                    STARTUPINFOA* lpStartupInfo, PROCESS_INFORMATION* lpProcessInformation) try {
    // Only the program's own environment and folder are offered.
    if (lpStartupInfo == nullptr || lpProcessInformation == nullptr || lpEnvironment != nullptr ||
        lpCurrentDirectory != nullptr) {
        return FALSE;
    }
    return startProcess(lpApplicationName, lpCommandLine, *lpStartupInfo, *lpProcessInformation)
               ? TRUE
               : FALSE;
} catch (...) {
    return FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) try {
    HandleObject* object = find(hHandle);
    if (object == nullptr || !object->process) return WAIT_FAILED;
    return waitForProcess(*object->process, dwMilliseconds);
} catch (...) {
    return WAIT_FAILED;
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped) try {
    if (faults::ReadFails()) return FALSE;
    HandleObject* object = find(hFile);
    if (object == nullptr || object->kind != Kind::PipeRead || lpOverlapped != nullptr ||
        (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
        return FALSE;
    }
    DWORD got = 0;
    const BOOL ok = nNumberOfBytesToRead == 0
                        ? TRUE
                        : readPipe(*object->pipe, static_cast<char*>(lpBuffer), nNumberOfBytesToRead, got);
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = got;
    return ok;
} catch (...) {
    return FALSE;
}

BOOL CloseHandle(HANDLE hObject) try {
    std::unique_ptr<HandleObject> object = disown(hObject);
    if (!object) return FALSE;
    if (object->kind == Kind::PipeRead) {
        // A child that still writes now gets EPIPE, and nothing keeps its bytes.
        PipeState& pipe = *object->pipe;
        pipe.readFd.reset();
        std::string().swap(pipe.head);
        std::vector<char>().swap(pipe.ring);
        pipe.headRead = pipe.ringStart = pipe.ringSize = 0;
    }
    return TRUE;
} catch (...) {
    return FALSE;
}

BOOL SetPipeRetention(HANDLE hReadPipe, DWORD headBytes, DWORD tailBytes, DWORD unit) {
    HandleObject* object = find(hReadPipe);
    if (object == nullptr || object->kind != Kind::PipeRead || unit == 0 || headBytes % unit != 0 ||
        tailBytes % unit != 0 || tailBytes == 0) {
        return FALSE;
    }
    PipeState& pipe = *object->pipe;
    pipe.headLimit = headBytes;
    pipe.tailLimit = tailBytes;
    pipe.unit = unit;
    return TRUE;
}

BOOL GetPipeBytesLeftOut(HANDLE hReadPipe, ULONGLONG* lpBytesLeftOut) {
    HandleObject* object = find(hReadPipe);
    if (object == nullptr || object->kind != Kind::PipeRead || lpBytesLeftOut == nullptr) return FALSE;
    *lpBytesLeftOut = object->pipe->gapBeforeNextByte();
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) try {
    if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        return FALSE;
    }
    DWORD numbers[3] = {0, 0, 0};
    struct utsname names {};
    if (::uname(&names) == 0) {
        const char* text = names.release;
        const char* end = text + std::strlen(text);
        for (DWORD& number : numbers) {
            const auto [next, error] = std::from_chars(text, end, number);
            if (error != std::errc() || next == end || *next != '.') break;
            text = next + 1;
        }
    }
    lpVersionInformation->dwMajorVersion = numbers[0];
    lpVersionInformation->dwMinorVersion = numbers[1];
    lpVersionInformation->dwBuildNumber = numbers[2];
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    return TRUE;
} catch (...) {
    return FALSE;
}

BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* pSecurityDescriptor, DWORD dwRevision) {
    if (pSecurityDescriptor == nullptr || dwRevision != SECURITY_DESCRIPTOR_REVISION) return FALSE;
    *pSecurityDescriptor = SECURITY_DESCRIPTOR{};
    pSecurityDescriptor->Revision = static_cast<BYTE>(dwRevision);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* pSecurityDescriptor, BOOL bDaclPresent, void* pDacl,
                               BOOL bDaclDefaulted) {
    constexpr WORD daclPresent = 0x4;
    constexpr WORD daclDefaulted = 0x8;
    if (pSecurityDescriptor == nullptr || pSecurityDescriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        return FALSE;
    }
    WORD control = pSecurityDescriptor->Control & static_cast<WORD>(~(daclPresent | daclDefaulted));
    if (bDaclPresent) control |= daclPresent;
    if (bDaclPresent && bDaclDefaulted) control |= daclDefaulted;
    pSecurityDescriptor->Control = control;
    pSecurityDescriptor->Dacl = bDaclPresent ? pDacl : nullptr;
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) ::pause();
    }
    timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace winapi
