#include "thread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Unit1.h"
#include "forms/application.h"
#include "forms/sysutils.h"
#include "winapi/winapi.h"

namespace ombrix {

using namespace winapi;

std::atomic<std::uint8_t> conversionRunning{0};

TSortThread::TSortThread(std::string text) : argv(std::move(text)) {}

void TSortThread::Execute() { Work(); }

TTrad::TTrad(std::string text) : TSortThread(std::move(text)) { HoldExit(); }

bool IsWinNT()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // A failed query leaves the platform id 0, which is not the NT family.
    GetVersionExA(&version);
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

namespace {

constexpr DWORD kPipeSize = 2500000;
constexpr DWORD kLongestWait = 410065408;  // 113 h 54 min 25.408 s
constexpr DWORD kChunk = 4000;
// Of a longer output the box shows the first and the last megabyte, and one line for the rest.
constexpr DWORD kKeptHead = 250 * kChunk;
constexpr DWORD kKeptTail = 250 * kChunk;

// A failed step of the encoder run, in a box the job waits for.
void Report(const char* expression, int line)
{
    const std::string exe = Application->ExeName();
    Application->MessageBox(std::string("Assertion failed: ") + expression + ", file thread, line " + IntToStr(line),
                            exe.substr(exe.rfind('/') + 1), MB_ICONSTOP | MB_SETFOREGROUND);
}

// Clears conversionRunning when the encoder run ends, on every way out, after the run's handles
// have been closed: the follower stops, and the completion runs whatever happened.
struct EndOfConversion {
    EndOfConversion() = default;
    EndOfConversion(const EndOfConversion&) = delete;
    EndOfConversion& operator=(const EndOfConversion&) = delete;
    ~EndOfConversion() { conversionRunning = 0; }
};

}  // namespace

void TTrad::Work()
{
    const EndOfConversion end;  // declared first, so it runs after every handle below is closed

    // Default security: the pipe is private to this job and its child, so no access list is
    // opened to everyone.
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.lpSecurityDescriptor = nullptr;
    sa.bInheritHandle = TRUE;

    HANDLE hReadPipe = nullptr;
    HANDLE hWritePipe = nullptr;
    CreatePipe(&hReadPipe, &hWritePipe, &sa, kPipeSize);
    UniqueHandle readEnd(hReadPipe);
    UniqueHandle writeEnd(hWritePipe);
    // Fails only without a pipe, which is reported below.
    SetPipeRetention(readEnd.get(), kKeptHead, kKeptTail, kChunk);

    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = writeEnd.get();
    si.hStdError = writeEnd.get();

    if (!writeEnd) {
        Report("hWritePipe", 80);
        return;
    }

    // The start may write into the command line, so it gets a copy; an empty argv gives an empty
    // one, which the start refuses.
    std::string commandLine = argv;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ReleaseExitHold();  // the child runs on by itself from here, also when the program ends
    if (!started) {
        Report("CreateProcess(NULL, argv.c_str(), NULL, NULL, TRUE, 0, 0, 0, &si, &pi)", 93);
        return;
    }
    UniqueHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    // Only the child may hold the write end now: once it ends, a read of 0 bytes tells the end
    // of its output, also when that falls on a chunk boundary.
    writeEnd.reset();

    // The wait also empties the pipe as the child writes, so a child with more output than the
    // pipe holds never stalls; its result is not needed, the end and the time-out go on alike.
    WaitForSingleObject(process.get(), kLongestWait);

    if (!readEnd) {
        Report("hReadPipe", 100);
        return;
    }

    main->ResultsRE->Lines().Clear();
    char dest[kChunk];
    DWORD BytesRead = 0;
    do {
        ULONGLONG leftOut = 0;
        if (GetPipeBytesLeftOut(readEnd.get(), &leftOut) && leftOut > 0) {
            main->ResultsRE->Lines().Add("[... " + std::to_string(leftOut) + " bytes left out ...]");
        }
        std::memset(dest, 0, sizeof(dest));
        if (!ReadFile(readEnd.get(), dest, sizeof(dest), &BytesRead, nullptr)) {
            Report("ReadFile(hReadPipe, &dest, sizeof(dest), &BytesRead, NULL)", 116);
            return;
        }
        // A zero byte ends the chunk's text; the stop rule below still counts every byte read.
        main->ResultsRE->Lines().Add(std::string(dest, std::find(dest, dest + BytesRead, '\0')));
    } while (BytesRead == sizeof(dest));  // a short read, 0 at the end of output included, is the last

    readEnd.reset();
    process.reset();
}

namespace {

// Only a regular file is opened. A named pipe's open would wait for a writer that may never come,
// or pair with the encoder's open and break its writes once closed again.
// "e": the encoder children that other jobs start meanwhile must not inherit the file.
std::FILE* OpenRegularFile(const std::string& path)
{
    std::error_code unknown;
    return std::filesystem::is_regular_file(path, unknown) ? std::fopen(path.c_str(), "re") : nullptr;
}

}  // namespace

void TBar::Work()
{
    while (conversionRunning != 0) {
        if (std::FILE* file = OpenRegularFile(argv)) {
            std::fseek(file, 0, SEEK_END);
            // The bar counts in 32 bits; a larger file shows it full.
            const long size = std::min<long>(std::ftell(file), INT32_MAX);
            std::fclose(file);
            // A measurement that the end of the conversion overtook (a slow disk) must not reach
            // the bar after "Finished" has put it back to 0.
            if (conversionRunning != 0) main->bar->SetPosition(static_cast<std::int32_t>(size));
        }
        Sleep(100);
    }
}

}  // namespace ombrix
