// The process layer: the few Windows calls that start a hidden child with its
// output in a pipe, wait for it and read what it wrote, on Linux.
//
// Ownership: every HANDLE a call hands out is closed with CloseHandle (or held
// by a UniqueHandle). Descriptors behind handles are close-on-exec; a child
// gets only the standard handles named in its STARTUPINFOA.
// A handle is used by one thread at a time; a pipe and the processes that
// write into it belong to that same thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winapi {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONGLONG = std::uint64_t;
using LPSTR = char*;
using LPCSTR = const char*;
struct HandleObject;
using HANDLE = HandleObject*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x100;
inline constexpr WORD SW_HIDE = 0;
inline constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct SECURITY_DESCRIPTOR {  // Filled by the two calls below; nothing reads it here.
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    void* Owner;
    void* Group;
    void* Sacl;
    void* Dacl;
};

struct SECURITY_ATTRIBUTES {  // Not checked: every descriptor is private to this process anyway.
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct STARTUPINFOA {  // cb is not checked; only dwFlags and the standard handles matter.
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// An anonymous pipe; nSize is asked of the kernel and may be capped. The
// caller closes both ends. Give the write end to a child as hStdOutput and/or
// hStdError, then close the parent's write end right after CreateProcessA, or
// ReadFile never sees end of output.
BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes,
                DWORD nSize);

// Starts a program without a shell. With lpApplicationName null the first
// word of lpCommandLine names it: a name without '/' is looked up in the
// running program's folder, then on PATH (never the current folder unless PATH
// names it); a name with '/' is used as given. The arguments come from
// SplitCommandLine. Child: /dev/null on stdin unless hStdInput is a pipe's read
// end; hStdOutput/hStdError on 1 and 2 with STARTF_USESTDHANDLES; no other
// descriptor; default handling of every signal but SIGPIPE, which the child
// starts with ignored (see below); a session of its own, so that no signal sent
// to this program's process group or from its terminal reaches the child; the
// parent's environment and folder
// (lpEnvironment and lpCurrentDirectory must be null). bInheritHandles,
// dwCreationFlags and the window fields are accepted and ignored. FALSE (pi
// untouched) when the command line is blank or the program is missing or not
// executable. On success the caller closes pi.hProcess and pi.hThread; closing
// them never ends the child, and a child still running then is reaped in the
// background when it ends.
// SIGPIPE: a child must outlive the reader of its output (this program may end
// first), as a Windows child does: its writes then fail, nothing more. An
// ignored disposition is the only one that survives exec, so the first call
// makes this whole process ignore SIGPIPE for good, before it starts a child;
// from then on a write into a pipe without a reader fails with EPIPE here too.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, void* lpEnvironment,
                    LPCSTR lpCurrentDirectory, STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation);

// Waits for a process (or its thread handle) to end: WAIT_OBJECT_0 once it has
// ended and is reaped, WAIT_TIMEOUT after dwMilliseconds (INFINITE waits
// forever), WAIT_FAILED for a handle that is not a process. While waiting it
// empties the pipes the child writes to into memory, so a child never waits for
// room in a pipe that nobody reads yet; once the child has ended it also takes
// in, without blocking, what those pipes still hold.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Bounds what a wait keeps of a pipe's output: the first headBytes, then a ring
// of the last tailBytes at most. What falls out between them is left out in
// whole units counted from the head's end, so a reader that reads in units
// meets the kept bytes at the same boundaries as without a gap. headBytes and
// tailBytes must be multiples of unit, tailBytes at least one unit. Without
// this call a wait keeps everything. Set it before the first wait.
BOOL SetPipeRetention(HANDLE hReadPipe, DWORD headBytes, DWORD tailBytes, DWORD unit);

// How many bytes were left out right before the next byte ReadFile delivers
// (0 elsewhere). A ReadFile that reaches a gap ends there, with fewer bytes.
BOOL GetPipeBytesLeftOut(HANDLE hReadPipe, ULONGLONG* lpBytesLeftOut);

// Reads at most nNumberOfBytesToRead from a pipe's read end: what the wait
// collected first, then the pipe. Blocks until some bytes are there; TRUE with
// 0 bytes at end of output (all write ends closed). lpOverlapped must be null.
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead,
              DWORD* lpNumberOfBytesRead, void* lpOverlapped);

// FALSE for null or a handle that is not open.
BOOL CloseHandle(HANDLE hObject);

// Always reports the NT family (dwPlatformId 2): Linux gives everything that
// the NT path asks for, and its version numbers are the kernel's.
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation);

// Fill the descriptor only; pipes here need no access control.
BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* pSecurityDescriptor, DWORD dwRevision);
BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* pSecurityDescriptor, BOOL bDaclPresent,
                               void* pDacl, BOOL bDaclDefaulted);

void Sleep(DWORD dwMilliseconds);

// The Windows (MS C runtime) command-line rules: blanks and tabs separate,
// double quotes group, 2n backslashes + quote give n backslashes and toggle
// quoting, 2n+1 give n backslashes and a literal quote, other backslashes are
// literal, and "" inside quotes is a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Owns one HANDLE and closes it on destruction.
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    HANDLE release() noexcept {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) noexcept {
        HANDLE old = handle_;
        handle_ = handle;
        if (old != nullptr && old != handle) CloseHandle(old);
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace winapi
