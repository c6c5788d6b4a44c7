// list_fds: prints one line "FD TARGET" for every descriptor open in this
// process, in ascending order, e.g. "0 /dev/null".
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

int main() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 1;
    std::map<int, std::string> open;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == ::dirfd(dir)) continue;
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        open[fd] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("?");
    }
    ::closedir(dir);
    for (const auto& [fd, target] : open) std::printf("%d %s\n", fd, target.c_str());
    return 0;
}
