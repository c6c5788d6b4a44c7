#include "thread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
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

bool IsLaterByteOfACharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the UTF-8 character that `first` begins; 1 for a byte that begins none.
std::size_t CharacterLength(char first)
{
    const auto byte = static_cast<unsigned char>(first);
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 1;
}

// How many bytes at the end of a chunk begin a UTF-8 character that the chunk does not finish:
// at most 3, and none when the chunk ends where a character ends.
std::size_t UnfinishedCharacter(std::string_view chunk)
{
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, chunk.size()); ++back) {
        const char byte = chunk[chunk.size() - back];
        if (!IsLaterByteOfACharacter(byte)) return CharacterLength(byte) > back ? back : 0;
    }
    return 0;
}

// How many bytes at the start of a chunk are the rest of a character that began before it: at
// most 3.
std::size_t RestOfACharacter(std::string_view chunk)
{
    std::size_t count = 0;
    while (count < std::min<std::size_t>(3, chunk.size()) && IsLaterByteOfACharacter(chunk[count])) ++count;
    return count;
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
    // The encoder writes names and tags in UTF-8: a character that a chunk's end cuts goes whole
    // into the next chunk's line, instead of showing as two broken halves.
    std::string carried;
    do {
        ULONGLONG leftOut = 0;
        const bool afterGap = GetPipeBytesLeftOut(readEnd.get(), &leftOut) && leftOut > 0;
        std::memset(dest, 0, sizeof(dest));
        if (!ReadFile(readEnd.get(), dest, sizeof(dest), &BytesRead, nullptr)) {
            Report("ReadFile(hReadPipe, &dest, sizeof(dest), &BytesRead, NULL)", 116);
            return;
        }
        std::string chunk;
        if (afterGap) {
            // A character cut by an edge of what was left out is left out with it, and counted.
            const std::size_t rest = RestOfACharacter({dest, BytesRead});
            leftOut += carried.size() + rest;
            main->ResultsRE->Lines().Add("[... " + std::to_string(leftOut) + " bytes left out ...]");
            chunk.assign(dest + rest, BytesRead - rest);
        } else {
            chunk = carried + std::string(dest, BytesRead);
        }
        // The last chunk has no next one to hand its end to.
        carried = BytesRead == sizeof(dest) ? chunk.substr(chunk.size() - UnfinishedCharacter(chunk)) : "";
        chunk.resize(chunk.size() - carried.size());
        // A zero byte ends the chunk's text; the stop rule below still counts every byte read.
        main->ResultsRE->Lines().Add(chunk.substr(0, chunk.find('\0')));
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
            // The flag is read again on the UI thread, where "Finished" puts the bar back to 0 once
            // the flag is clear: a measurement that the end of the conversion overtook never
            // reaches the bar after that, however late this thread hands it over.
            Queue([size] {
                if (conversionRunning != 0) main->bar->SetPosition(static_cast<std::int32_t>(size));
            });
        }
        Sleep(100);
    }
}

}  // namespace ombrix
