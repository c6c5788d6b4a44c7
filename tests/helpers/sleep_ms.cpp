// sleep_ms N: sleeps N milliseconds, then ends with status 0.
#include <time.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long long ms = std::atoll(argv[1]);
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}
