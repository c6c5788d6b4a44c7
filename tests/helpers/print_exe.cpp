// print_exe: prints the path of its own executable, so a test can tell which
// of several copies of a program a search has started.
#include <unistd.h>

#include <climits>
#include <cstdio>

int main() {
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return 1;
    std::printf("%s", path);
    return 0;
}
