#include "platform/unique_values.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

uint64_t SystemTimeMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool RandomBytes(void* buffer, uint32_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t filled = 0;
    while (filled < size) {
        ssize_t n = getrandom(out + filled, size - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        filled += static_cast<uint32_t>(n);
    }
    return true;
}
