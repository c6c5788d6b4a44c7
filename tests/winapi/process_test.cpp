/*
 * Checks, on Linux, the Windows-style process, pipe, wait and handle calls of winapi.h that the
 * encoder job relies on: starting a child with one inheritable pipe as its output and error,
 * finding its program, reading its output to the end, keeping only a head and a tail of long
 * output, waiting for and reaping it, and closing handles. Most tests start a helper program
 * through start(), wait with WaitForSingleObject and collect every read with readToEnd, whose list
 * of read sizes, the final empty read included, is itself checked. SearchOrderTest changes PATH
 * and the current folder for the whole process and restores both in TearDown; InterruptedWaitTest
 * does the same for the SIGUSR1 action.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "winapi.h"

namespace {

namespace fs = std::filesystem;
using namespace winapi;

// Size of every read in readToEnd and the retention unit further down; LargeOutputTest counts the
// reads of exactly this size.
constexpr DWORD kChunk = 4000;
// Used as the timeout of each wait, so that a stalled child fails an expectation instead of
// hanging the test.
constexpr DWORD kStallGuardMs = 120000;  // Only a stall ever gets near this.

// Keeps a path with blanks as one argument when the command line is split; quotes inside the path
// are not escaped.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string printBytes(const std::string& args) { return quoted(HELPER_PRINT_BYTES) + " " + args; }

// Counts the entries of /proc/self/fd other than "." and "..", or gives 0 when the folder cannot
// be opened.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count - 1;  // The directory's own descriptor.
}

// A child whose standard output and error are one pipe, started as the encoder job does.
struct Child {
    // Owns the parent's read end of the child's output pipe and the process handle; the pipe's
    // write end is never kept here.
    UniqueHandle readEnd;
    UniqueHandle process;
    DWORD pid = 0;
};

// Makes an inheritable pipe, points the child's output and error at its write end and starts the
// command line with inheritance on; standard input is left null. The write end is closed when this
// function returns, on success and failure alike, so once the child ends a read sees end of
// output; a write end kept open would leave readToEnd waiting. Returns nothing when the pipe or
// the process cannot be made.
std::optional<Child> start(const std::string& commandLine, DWORD flags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    SECURITY_ATTRIBUTES sa{12, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 2500000)) return std::nullopt;
    Child child;
    child.readEnd.reset(read);
    UniqueHandle writeEnd(write);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = flags;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a writable buffer, so the command line is copied first.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        return std::nullopt;
    }
    // The thread handle is not needed, so it is closed at once.
    CloseHandle(pi.hThread);
    child.process.reset(pi.hProcess);
    child.pid = pi.dwProcessId;
    return child;
}

// Every read of at most `chunk` bytes until a read gives 0, the last one included.
std::vector<std::string> readToEnd(HANDLE readEnd, DWORD chunk = kChunk) {
    std::vector<std::string> reads;
    std::string buffer(chunk, '\0');
    for (;;) {
        DWORD got = 0;
        // On a failed read a nonfatal failure is recorded and the reads so far are returned,
        // without a final empty one.
        if (!ReadFile(readEnd, buffer.data(), chunk, &got, nullptr)) {
            ADD_FAILURE() << "ReadFile failed";
            return reads;
        }
        // Stored before the check so that the final empty read is in the list: 100 bytes with the
        // default chunk give {100, 0}.
        reads.push_back(buffer.substr(0, got));
        if (got == 0) return reads;
    }
}

std::vector<std::size_t> sizesOf(const std::vector<std::string>& reads) {
    std::vector<std::size_t> sizes;
    for (const std::string& read : reads) sizes.push_back(read.size());
    return sizes;
}

std::string joined(const std::vector<std::string>& reads) {
    std::string all;
    for (const std::string& read : reads) all += read;
    return all;
}

// The output of a child, read only after it has ended.
std::string runToEnd(const std::string& commandLine) {
    // A failed start is recorded as a nonfatal failure and gives an empty string, so the caller's
    // expectation fails too.
    auto child = start(commandLine);
    if (!child) {
        ADD_FAILURE() << "could not start " << commandLine;
        return {};
    }
    EXPECT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);
    return joined(readToEnd(child->readEnd.get()));
}

// -- Start failures ------------------------------------------------------------

// A pipe whose write end is to be a child's standard output and error.
struct OutputPipe {
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    STARTUPINFOA si{};
};

OutputPipe outputPipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // EXPECT rather than ASSERT because this function returns a value; on failure both handles
    // stay null.
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    OutputPipe pipe;
    pipe.readEnd.reset(read);
    pipe.writeEnd.reset(write);
    pipe.si.dwFlags = STARTF_USESTDHANDLES;
    pipe.si.hStdOutput = write;
    pipe.si.hStdError = write;
    return pipe;
}

// Each parameter is a command line that must not start a child.
class StartFailureTest : public testing::TestWithParam<std::string> {};

TEST_P(StartFailureTest, ReturnsFalseAndFillsNothing) {
    OutputPipe pipe = outputPipe();
    PROCESS_INFORMATION pi;
    // Filling every byte with one pattern makes any write by a failed CreateProcessA show up in
    // the memcmp below.
    std::memset(&pi, 0xAB, sizeof pi);
    const PROCESS_INFORMATION before = pi;
    std::string line = GetParam();
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &pipe.si, &pi));
    EXPECT_EQ(std::memcmp(&pi, &before, sizeof pi), 0);
}

// An empty line, blanks only, an empty quoted name, a bare name found nowhere, a path through a
// missing folder, an ordinary file that is not a program, and a folder.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest,
                         testing::Values("", "   \t ", "\"\"", "ombrix_no_such_program_7341 -y",
                                         "/nonexistent/folder/prog", "/etc/passwd", "/tmp"));

// With an application name given, that program runs and the command line only supplies its
// arguments: the first word "anything" is never looked up, and the output of seven z comes from
// the helper named by the application name.
TEST(StartTest, ApplicationNameIsUsedAsGivenWithTheCommandLineAsArguments) {
    OutputPipe pipe = outputPipe();
    PROCESS_INFORMATION pi{};
    std::string line = "anything 7 z";
    ASSERT_TRUE(CreateProcessA(HELPER_PRINT_BYTES, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &pipe.si, &pi));
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // The parent's write end must close before reading; otherwise the read after the child's end
    // would never see end of output.
    pipe.writeEnd.reset();
    ASSERT_EQ(WaitForSingleObject(process.get(), kStallGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(joined(readToEnd(pipe.readEnd.get())), "zzzzzzz");
}

// -- Program search ------------------------------------------------------------

// Copies of print_exe in the test program's folder, in folders on PATH and in
// the current folder, to see which one a bare name starts.
class SearchOrderTest : public testing::Test {
protected:
    // Makes a temporary root with path1, path2 and cwd folders, saves PATH and the current folder,
    // and moves into root/cwd. The copy's name holds the process id, so copies that side-by-side
    // runs place in the test program's own folder do not clash.
    void SetUp() override {
        char pattern[] = "/tmp/ombrix_search_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Resolved so that paths built from root_ compare equal with the path that the started
        // copy prints.
        root_ = fs::canonical(pattern);
        name_ = "ombrix_probe_" + std::to_string(::getpid());
        // The folder of the running test executable, read from its /proc link.
        ownFolder_ = fs::read_symlink("/proc/self/exe").parent_path();
        for (const char* sub : {"path1", "path2", "cwd"}) fs::create_directory(root_ / sub);
        if (const char* path = ::getenv("PATH")) savedPath_ = path;
        savedCwd_ = fs::current_path();
        fs::current_path(root_ / "cwd");
    }

    // Undoes SetUp: first the current folder, then PATH (unset again when it had no value), then
    // the copies. The error_code overloads keep a missing file from throwing during cleanup.
    void TearDown() override {
        fs::current_path(savedCwd_);
        if (savedPath_) {
            ::setenv("PATH", savedPath_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
        std::error_code ignored;
        fs::remove(ownFolder_ / name_, ignored);
        fs::remove_all(root_, ignored);
    }

    // Copies the helper under name_ into folder and sets its mode; the default owner_all makes it
    // executable, and overwriting lets a test place it twice.
    fs::path place(const fs::path& folder, fs::perms mode = fs::perms::owner_all) const {
        const fs::path target = folder / name_;
        fs::copy_file(HELPER_PRINT_EXE, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, mode);
        return target;
    }

    // The path of the copy that was started, or nothing when the start failed.
    std::optional<std::string> startedCopy(const std::string& path) const {
        ::setenv("PATH", path.c_str(), 1);
        // PATH was set for the whole process just before this start and stays so until TearDown;
        // the bare name_ makes start search for the program.
        auto child = start(name_);
        if (!child) return std::nullopt;
        EXPECT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);
        return joined(readToEnd(child->readEnd.get()));
    }

    fs::path root_;
    std::string name_;
    fs::path ownFolder_;
    fs::path savedCwd_;
    std::optional<std::string> savedPath_;
};

// The copy beside the test executable wins, although PATH names a folder holding another copy.
TEST_F(SearchOrderTest, TheProgramsOwnFolderComesBeforePath) {
    const fs::path own = place(ownFolder_);
    place(root_ / "path1");
    EXPECT_EQ(startedCopy((root_ / "path1").string()), own.string());
}

// path1 holds a copy without execute permission and path2 a folder of that name; both are passed
// over and the copy in path3 starts.
TEST_F(SearchOrderTest, PathIsSearchedInOrderSkippingWhatIsNotAnExecutableFile) {
    place(root_ / "path1", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root_ / "path2" / name_);
    fs::create_directory(root_ / "path3");
    const fs::path wanted = place(root_ / "path3");
    const std::string path = (root_ / "path1").string() + ":" + (root_ / "path2").string() + ":" +
                             (root_ / "path3").string();
    EXPECT_EQ(startedCopy(path), wanted.string());
}

TEST_F(SearchOrderTest, TheCurrentFolderIsSearchedOnlyWhenPathNamesIt) {
    const fs::path here = place(root_ / "cwd");
    // Empty entries do not stand for the current folder.
    EXPECT_EQ(startedCopy(":" + (root_ / "path1").string() + "::"), std::nullopt);
    // An explicit "." entry does name the current folder, so the copy in root/cwd starts.
    EXPECT_EQ(startedCopy((root_ / "path1").string() + ":."), here.string());
}

// With PATH empty and another copy in the program's own folder, "./name" is taken as a path
// relative to the current folder with no search, so the root/cwd copy runs.
TEST_F(SearchOrderTest, ANameWithASlashIsUsedAsGiven) {
    const fs::path own = place(ownFolder_);
    const fs::path here = place(root_ / "cwd");
    ::setenv("PATH", "", 1);
    auto child = start("./" + name_);
    ASSERT_TRUE(child);
    ASSERT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(joined(readToEnd(child->readEnd.get())), here.string());
}

// -- What the child is given ---------------------------------------------------

TEST(ChildTest, SeesOnlyNullInputAndThePipeOnOutputAndError) {
    // A descriptor of the parent that is not close-on-exec must not reach the child either.
    int stray[2];
    // pipe() sets no close-on-exec flag, so both stray ends stay open in this program while the
    // child starts; they are closed only after it has ended.
    ASSERT_EQ(::pipe(stray), 0);
    // The helper prints one pair per open descriptor, its number and its target, which the loop
    // below reads into fds.
    const std::string listing = runToEnd(quoted(HELPER_LIST_FDS));
    ::close(stray[0]);
    ::close(stray[1]);

    std::map<int, std::string> fds;
    std::istringstream lines(listing);
    int fd = 0;
    std::string target;
    while (lines >> fd >> target) fds[fd] = target;
    // Exactly descriptors 0, 1 and 2: no stray pipe end and no other descriptor of this program
    // reaches the child.
    ASSERT_EQ(fds.size(), 3u) << listing;
    // start() gives no standard input handle, and the child's input is then /dev/null.
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_TRUE(fds[1].starts_with("pipe:")) << listing;
    // Output and error must be one and the same pipe.
    EXPECT_EQ(fds[1], fds[2]);
}

TEST(ChildTest, OutputAndErrorArriveInOneStreamInTheirOrder) {
    // The expected 22 bytes alternate runs of five x and e, so nothing between output and error is
    // reordered in the shared pipe.
    EXPECT_EQ(runToEnd(printBytes("22 x alt:5")), "xxxxxeeeeexxxxxeeeeexx");
}

TEST(ChildTest, ZeroBytesAndCarriageReturnsArriveUnchanged) {
    // The count constructor keeps the zero byte at index 2, where a plain literal would end the
    // string; index 7 is the carriage return, which must arrive untranslated.
    EXPECT_EQ(runToEnd(printBytes("8 x nul:2 cr:7")), std::string("xx\0xxxx\r", 8));
}

// -- Reading after the child has ended -----------------------------------------

struct ReadCase {
    // The bytes the helper prints, and the expected size of every read, the final empty read
    // included.
    std::size_t bytes;
    std::vector<std::size_t> sizes;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class ReadSizesTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSizesTest, EachReadGivesAtMostTheAskedBytesAndEndsWithZero) {
    auto child = start(printBytes(std::to_string(GetParam().bytes)));
    ASSERT_TRUE(child);
    ASSERT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);
    const auto reads = readToEnd(child->readEnd.get());
    EXPECT_EQ(sizesOf(reads), GetParam().sizes);
    EXPECT_EQ(joined(reads), std::string(GetParam().bytes, 'x'));
}

// With reads of 4000, 4100 bytes give 4000, 100 and then 0, while 0 bytes give only the empty
// read.
INSTANTIATE_TEST_SUITE_P(Cases, ReadSizesTest,
                         testing::Values(ReadCase{0, {0}}, ReadCase{100, {100, 0}}, ReadCase{4000, {4000, 0}},
                                         ReadCase{4100, {4000, 100, 0}}, ReadCase{8000, {4000, 4000, 0}}),
                         [](const testing::TestParamInfo<ReadCase>& row) {
                             return std::to_string(row.param.bytes) + "Bytes";
                         });

// With the write end closed and nothing written, ReadFile succeeds with 0 bytes, which means end
// of output and not an error; got starts at 99 to show that it is written.
TEST(ReadTest, EndOfOutputOnceEveryWriteEndIsClosed) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    UniqueHandle readEnd(read);
    ASSERT_TRUE(CloseHandle(write));
    char byte = 0;
    DWORD got = 99;
    EXPECT_TRUE(ReadFile(read, &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 0u);
}

// Each call must fail: a read with an overlapped argument, a read on a write end and a read on a
// null handle.
TEST(ReadTest, RefusesOverlappedWriteEndsAndStrangers) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    UniqueHandle readEnd(read), writeEnd(write);
    char buffer[4];
    DWORD got = 0;
    int overlapped = 0;
    EXPECT_FALSE(ReadFile(read, buffer, sizeof buffer, &got, &overlapped));
    EXPECT_FALSE(ReadFile(write, buffer, sizeof buffer, &got, nullptr));
    EXPECT_FALSE(ReadFile(nullptr, buffer, sizeof buffer, &got, nullptr));
}

// Ten megabytes, four times what the pipe is asked to hold, must not stall the
// child, however the parent waits and reads.
enum class Collect { WaitThenRead, WaitInSlicesThenRead, ReadThenWait };

void PrintTo(Collect way, std::ostream* out) { *out << static_cast<int>(way); }

class LargeOutputTest : public testing::TestWithParam<Collect> {};

TEST_P(LargeOutputTest, AllBytesArriveInFullReads) {
    constexpr std::size_t total = 10 * 1024 * 1024;
    auto child = start(printBytes(std::to_string(total)));
    ASSERT_TRUE(child);
    HANDLE process = child->process.get();
    std::vector<std::string> reads;
    switch (GetParam()) {
    case Collect::WaitThenRead:
        ASSERT_EQ(WaitForSingleObject(process, kStallGuardMs), WAIT_OBJECT_0);
        reads = readToEnd(child->readEnd.get());
        break;
    case Collect::WaitInSlicesThenRead: {
        DWORD result = WAIT_TIMEOUT;
        // 24000 slices of 5 ms make 120000 ms, the same limit as kStallGuardMs, while each single
        // wait returns quickly.
        for (int slice = 0; slice < 24000 && result == WAIT_TIMEOUT; ++slice) {
            result = WaitForSingleObject(process, 5);
        }
        ASSERT_EQ(result, WAIT_OBJECT_0);
        reads = readToEnd(child->readEnd.get());
        break;
    }
    case Collect::ReadThenWait:
        // Reads while the child still writes, so the read sizes depend on timing and are not
        // checked below.
        reads = readToEnd(child->readEnd.get());
        EXPECT_EQ(WaitForSingleObject(process, kStallGuardMs), WAIT_OBJECT_0);
        break;
    }
    const std::string all = joined(reads);
    ASSERT_EQ(all.size(), total);
    EXPECT_EQ(all.find_first_not_of('x'), std::string::npos);
    if (GetParam() != Collect::ReadThenWait) {
        // After the end every read but the last two is full, buffered bytes or not.
        const std::vector<std::size_t> sizes = sizesOf(reads);
        // 10485760 / 4000 gives 2621 full reads, then one of 1760 bytes and the empty read: 2623
        // entries.
        ASSERT_EQ(sizes.size(), total / kChunk + 2);
        EXPECT_EQ(std::count(sizes.begin(), sizes.end() - 2, kChunk), static_cast<std::ptrdiff_t>(total / kChunk));
        EXPECT_EQ(sizes[sizes.size() - 2], total % kChunk);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LargeOutputTest,
                         testing::Values(Collect::WaitThenRead, Collect::WaitInSlicesThenRead, Collect::ReadThenWait),
                         [](const testing::TestParamInfo<Collect>& row) {
                             switch (row.param) {
                             case Collect::WaitThenRead: return "WaitThenRead";
                             case Collect::WaitInSlicesThenRead: return "WaitInSlicesThenRead";
                             case Collect::ReadThenWait: return "ReadThenWait";
                             }
                             return "";
                         });

// -- Retention: a bounded head and tail ---------------------------------------

constexpr DWORD kHead = 2 * kChunk;
// Both kHead and kTail are whole multiples of kChunk, the unit given to SetPipeRetention;
// TakesOnlyWholeUnitsOnAReadEnd shows that other values are refused.
constexpr DWORD kTail = 3 * kChunk;

// The bytes print_bytes "stripes:4000" writes from position `from` on.
std::string stripes(std::size_t from, std::size_t count) {
    std::string bytes(count, '\0');
    // The byte at position p is 'a' + p / 4000 % 26, so each 4000-byte stripe holds one letter:
    // positions 0 to 3999 are a, 8000 is c, and 104000 is a again.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + (from + i) / kChunk % 26);
    return bytes;
}

// Reads of kChunk over [from, to): full ones, then (withLast) the short last one.
void chunksOf(std::vector<std::string>& reads, std::size_t from, std::size_t to, bool withLast) {
    // Without withLast, a short remainder is dropped. With it, the list ends with the short read,
    // which is empty when to - from is a whole number of chunks, matching the final read of 0. For
    // example, 0 to 8000 gives 4000, 4000 and "" with withLast, and only the two full reads
    // without.
    for (std::size_t at = from;; at += kChunk) {
        const std::size_t size = std::min<std::size_t>(kChunk, to - at);
        if (size < kChunk && !withLast) return;
        reads.push_back(stripes(at, size));
        if (size < kChunk) return;
    }
}

struct RetentionCase {
    const char* name;
    std::size_t bytes;
    ULONGLONG gap;   // 0: everything kept
    bool endsFirst;  // the child has ended, its output still in the pipe, before the wait begins
};

void PrintTo(const RetentionCase& row, std::ostream* out) { *out << row.name; }

class RetentionTest : public testing::TestWithParam<RetentionCase> {};

TEST_P(RetentionTest, KeepsTheHeadAndTheTailWithTheGapInWholeChunksBetween) {
    const RetentionCase& row = GetParam();
    auto child = start(printBytes(std::to_string(row.bytes) + " stripes:4000"));
    ASSERT_TRUE(child);
    HANDLE readEnd = child->readEnd.get();
    // Set before the wait and before any read, so no byte has been read before the limits apply.
    ASSERT_TRUE(SetPipeRetention(readEnd, kHead, kTail, kChunk));
    if (row.endsFirst) {
        siginfo_t ended{};
        // WNOWAIT waits for the child's end without reaping it, so all output is already in the
        // pipe and WaitForSingleObject still has a child to reap.
        ASSERT_EQ(::waitid(P_PID, child->pid, &ended, WEXITED | WNOWAIT), 0);  // not reaped
    }
    ASSERT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);

    std::vector<std::string> reads;
    std::string buffer(kChunk, '\0');
    // Reads until one gives less than a full chunk. Before each read, the bytes left out so far
    // are asked for, and a nonzero count goes into the list as a gap entry. The expected list
    // holds one such entry, right after the head's reads, so the timing of the count is checked
    // too.
    for (DWORD got = kChunk; got == kChunk;) {
        ULONGLONG gap = 0;
        ASSERT_TRUE(GetPipeBytesLeftOut(readEnd, &gap));
        if (gap > 0) reads.push_back("gap " + std::to_string(gap));
        ASSERT_TRUE(ReadFile(readEnd, buffer.data(), kChunk, &got, nullptr));
        reads.push_back(buffer.substr(0, got));
    }

    std::vector<std::string> expected;
    if (row.gap == 0) {
        chunksOf(expected, 0, row.bytes, true);
    } else {
        // OneByteMore has 20001 bytes: the head gives a and b, a whole unit of 4000 is left out,
        // and the tail from 12000 reads 4000, 4000 and 1. FiveMegabytes keeps the tail from 8000 +
        // 4984000 = 4992000, read as 4000, 4000 and 1234.
        chunksOf(expected, 0, kHead, false);
        expected.push_back("gap " + std::to_string(row.gap));
        chunksOf(expected, kHead + row.gap, row.bytes, true);
    }
    // The count is asserted first, so the loop below never indexes past either list.
    ASSERT_EQ(reads.size(), expected.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i], expected[i]) << "read " << i;
    }
}

// Head 8000 and tail 12000 bytes. The small outputs are all in the pipe when the wait begins,
// after the child's end, so only the wait's last look at the pipe takes them in.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RetentionTest,
    testing::Values(RetentionCase{"HeadAndTailExactly", kHead + kTail, 0, true},
                    RetentionCase{"OneByteLess", kHead + kTail - 1, 0, true},
                    RetentionCase{"OneByteMore", kHead + kTail + 1, kChunk, true},
                    RetentionCase{"OneChunkMore", kHead + kTail + kChunk, kChunk, true},
                    RetentionCase{"FiveMegabytesThroughTheRing", 5001234, 4984000, false}),
    [](const testing::TestParamInfo<RetentionCase>& row) { return std::string(row.param.name); });

// A unit of 0, a head or tail that is not a multiple of the unit, a tail of 0, and a write end are
// each refused; a head of 0 is accepted. The left-out count is refused on a write end and is 0 on
// a read end that has dropped nothing.
TEST(RetentionTest, TakesOnlyWholeUnitsOnAReadEnd) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    UniqueHandle readEnd(read), writeEnd(write);
    EXPECT_FALSE(SetPipeRetention(read, kHead, kTail, 0));
    EXPECT_FALSE(SetPipeRetention(read, kHead + 1, kTail, kChunk));
    EXPECT_FALSE(SetPipeRetention(read, kHead, kTail + 1, kChunk));
    EXPECT_FALSE(SetPipeRetention(read, kHead, 0, kChunk));
    EXPECT_FALSE(SetPipeRetention(write, kHead, kTail, kChunk));
    EXPECT_TRUE(SetPipeRetention(read, 0, kTail, kChunk));
    ULONGLONG gap = 99;
    EXPECT_FALSE(GetPipeBytesLeftOut(write, &gap));
    EXPECT_TRUE(GetPipeBytesLeftOut(read, &gap));
    EXPECT_EQ(gap, 0u);
}

// A reader whose reads are not whole units meets the gap inside one: that read ends there.
TEST(RetentionTest, AReadEndsAtTheGap) {
    auto child = start(printBytes("100000 stripes:4000"));
    ASSERT_TRUE(child);
    HANDLE readEnd = child->readEnd.get();
    ASSERT_TRUE(SetPipeRetention(readEnd, kHead, kTail, kChunk));
    ASSERT_EQ(WaitForSingleObject(child->process.get(), kStallGuardMs), WAIT_OBJECT_0);
    // Reads of 3000 are not whole 4000-byte units.
    std::string buffer(3000, '\0');
    std::vector<std::size_t> sizes;
    ULONGLONG gap = 0;
    for (int i = 0; i < 3 && gap == 0; ++i) {
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(readEnd, buffer.data(), 3000, &got, nullptr));
        sizes.push_back(got);
        ASSERT_TRUE(GetPipeBytesLeftOut(readEnd, &gap));
    }
    // 3000 + 3000 + 2000 = 8000: the third read stops at the head's end instead of taking 3000.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 3000, 2000}));
    // 100000 - 8000 - 12000 = 80000 bytes, twenty whole units.
    EXPECT_EQ(gap, 100000u - kHead - kTail);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(readEnd, buffer.data(), 3000, &got, nullptr));
    // The read after the gap starts the tail at 100000 - 12000 = 88000.
    EXPECT_EQ(buffer.substr(0, got), stripes(100000 - kTail, 3000));
}

// -- Waiting -------------------------------------------------------------------

std::optional<char> processState(DWORD pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2];
}

// Starts a sleeping child without pipes; its pidfd lets the test watch it.
struct Sleeper {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD pid = 0;
    int pidfd = -1;
    ~Sleeper() {
        if (pidfd >= 0) ::close(pidfd);
    }
};

// The startup info is zeroed, without STARTF_USESTDHANDLES, so the child gets no pipe. It uses
// ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when it fails.
void startSleeper(Sleeper& sleeper, int ms) {
    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    std::string line = quoted(HELPER_SLEEP_MS) + " " + std::to_string(ms);
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    sleeper.process.reset(pi.hProcess);
    sleeper.thread.reset(pi.hThread);
    sleeper.pid = pi.dwProcessId;
    // A pidfd polls readable once the process ends, whoever reaps it.
    sleeper.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pi.dwProcessId), 0u));
    ASSERT_GE(sleeper.pidfd, 0);
}

bool hasEnded(const Sleeper& sleeper, int timeoutMs) {
    pollfd ended{sleeper.pidfd, POLLIN, 0};
    return ::poll(&ended, 1, timeoutMs) == 1;
}

// True once nobody is left to reap: WNOWAIT looks without taking the reaper's place.
bool reaped(const Sleeper& sleeper) {
    siginfo_t info{};
    // waitid on the pidfd fails with ECHILD once no unreaped child is left behind it.
    return ::waitid(P_PIDFD, static_cast<id_t>(sleeper.pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
           errno == ECHILD;
}

// Polls reaped every 10 ms until it holds or the limit passes.
bool reapedWithin(const Sleeper& sleeper, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reaped(sleeper)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(WaitTest, ReturnsTheEndAndReapsTheChild) {
    Sleeper sleeper;
    ASSERT_NO_FATAL_FAILURE(startSleeper(sleeper, 20));
    ASSERT_EQ(WaitForSingleObject(sleeper.process.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(reaped(sleeper));
    // An ended child stays ended, through either handle.
    EXPECT_EQ(WaitForSingleObject(sleeper.process.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sleeper.thread.get(), 0), WAIT_OBJECT_0);
}

TEST(WaitTest, TimesOutOnARunningChildThatClosingNeitherKillsNorLeavesAZombie) {
    Sleeper sleeper;
    ASSERT_NO_FATAL_FAILURE(startSleeper(sleeper, 600));
    // Neither a zero timeout nor a 50 ms wait ends on a child that sleeps 600 ms.
    EXPECT_EQ(WaitForSingleObject(sleeper.process.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(sleeper.process.get(), 50), WAIT_TIMEOUT);
    const std::optional<char> state = processState(sleeper.pid);
    ASSERT_TRUE(state);
    // 'Z' would mean it had ended and was left unreaped; the child must still be asleep.
    EXPECT_NE(*state, 'Z');
    // release() keeps the UniqueHandles from closing the handles a second time.
    EXPECT_TRUE(CloseHandle(sleeper.process.release()));
    EXPECT_TRUE(CloseHandle(sleeper.thread.release()));
    // Still running 100 ms after both handles are closed, so closing did not kill it.
    EXPECT_FALSE(hasEnded(sleeper, 100));
    ASSERT_TRUE(hasEnded(sleeper, 60000));
    // Nothing in the test reaps the child, so this checks that closing the handles leaves no
    // zombie once it ends.
    EXPECT_TRUE(reapedWithin(sleeper, std::chrono::seconds(30)));
}

// Ctrl+C in the terminal or its closing signals this program's process group; a child in a
// session of its own is in neither that group nor that terminal's session.
TEST(ChildTest, RunsInASessionOfItsOwn) {
    Sleeper sleeper;
    ASSERT_NO_FATAL_FAILURE(startSleeper(sleeper, 60000));
    const auto pid = static_cast<pid_t>(sleeper.pid);
    // The child leads its own session and process group: both ids equal its pid, and its session
    // differs from this program's.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getsid(pid), ::getsid(0));
    EXPECT_EQ(::getpgid(pid), pid);
    // Ends the 60-second sleeper at once; the wait then reaps it.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(WaitForSingleObject(sleeper.process.get(), kStallGuardMs), WAIT_OBJECT_0);
}

// A signal during the wait must neither end it early nor make it fail.
class InterruptedWaitTest : public testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        // A handler that does nothing, so the signal only interrupts system calls.
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved_), 0);  // No SA_RESTART: poll sees EINTR.
        // The thread that runs the test body and so the wait.
        waiter_ = ::pthread_self();
        // Sends SIGUSR1 to the test's thread every 20 ms, at most ten times (about 200 ms),
        // stopping early once done_ is set.
        interrupter_ = std::thread([this] {
            for (int i = 0; i < 10 && !done_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::pthread_kill(waiter_, SIGUSR1);
            }
        });
    }
    // done_ and join come before the old action is restored; otherwise a late SIGUSR1 could meet
    // the default action, which ends the process.
    void TearDown() override {
        done_ = true;
        interrupter_.join();
        ::sigaction(SIGUSR1, &saved_, nullptr);
    }

    struct sigaction saved_ {};
    pthread_t waiter_{};
    std::thread interrupter_;
    std::atomic<bool> done_{false};
};

TEST_F(InterruptedWaitTest, WaitsOutItsTimeOrTheChild) {
    Sleeper longer;
    ASSERT_NO_FATAL_FAILURE(startSleeper(longer, 5000));
    const auto before = std::chrono::steady_clock::now();
    // The 150 ms wait on a 5-second child must time out, and not before 150 ms have passed,
    // although signals arrive every 20 ms.
    EXPECT_EQ(WaitForSingleObject(longer.process.get(), 150), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));

    Sleeper shorter;
    ASSERT_NO_FATAL_FAILURE(startSleeper(shorter, 120));
    // The 120 ms child ends while signals still arrive; the infinite wait must return its end, and
    // the pidfd confirms that it really ended.
    EXPECT_EQ(WaitForSingleObject(shorter.process.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(hasEnded(shorter, 0));
    ::kill(static_cast<pid_t>(longer.pid), SIGKILL);
}

// A pipe end and a null handle are not processes.
TEST(WaitTest, FailsOnWhatIsNotAProcess) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    UniqueHandle readEnd(read), writeEnd(write);
    EXPECT_EQ(WaitForSingleObject(read, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

// -- Handles -------------------------------------------------------------------

TEST(HandleTest, CloseAcceptsEachHandleOnce) {
    EXPECT_FALSE(CloseHandle(nullptr));
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    EXPECT_TRUE(CloseHandle(read));
    // A second close of the same handle fails.
    EXPECT_FALSE(CloseHandle(read));
    {
        UniqueHandle owner(write);
        UniqueHandle moved(std::move(owner));
        // The moved-from owner is empty and the new one holds write; leaving the block closes it.
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), write);
    }
    // UniqueHandle has already closed it, so this close fails.
    EXPECT_FALSE(CloseHandle(write));
}

TEST(HandleTest, FiftyRunsLeaveNoDescriptorBehind) {
    // Each run starts, reads and reaps a child, and each failed start must also release its pipe.
    const std::size_t before = openDescriptorCount();
    for (int run = 0; run < 50; ++run) {
        EXPECT_EQ(runToEnd(printBytes("100")).size(), 100u);
        EXPECT_FALSE(start("ombrix_no_such_program_7341"));
    }
    // The same count after 100 starts, so no pipe end or process descriptor is left open.
    EXPECT_EQ(openDescriptorCount(), before);
}

// -- The rest of the surface ---------------------------------------------------

TEST(SystemTest, ReportsTheNtFamilyForTheRightSizeOnly) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The size the call checks; a wrong one such as 12 is refused below.
    ASSERT_EQ(sizeof info, 148u);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    info.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&info));
}

TEST(SystemTest, SecurityDescriptorTakesRevisionOneAndANullList) {
    SECURITY_DESCRIPTOR sd{};
    // Setting the list before the descriptor is initialized fails, and revision 2 is refused;
    // after initializing with SECURITY_DESCRIPTOR_REVISION, a null list is accepted.
    EXPECT_FALSE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
    EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
}

}  // namespace
