// The local clock over localtime_r. POSIX knows only the offset in effect, so
// the whole offset is reported as the zone's base bias with both adjustments 0,
// and the state says whether daylight saving time is in effect.
//
// localtime_r keeps the zone it was first given for the life of the process,
// and tzset, which looks again (TZ, and the zone file's change time when TZ is
// not set), costs a look at the file system: so the zone is looked at again at
// most once a second, by one thread at a time, and a change of TZ or of the
// machine's zone shows in the readings within a second.
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace {

int64_t MonotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec);
}

// The second of the last look; no second is negative, so the first reading looks.
std::atomic<int64_t> lastZoneLook{-1};

void FollowZoneChanges()
{
    int64_t now = MonotonicSeconds();
    int64_t last = lastZoneLook.load(std::memory_order_relaxed);
    if (last == now) return;
    // The thread that moves the second on looks; the others read as before.
    if (lastZoneLook.compare_exchange_strong(last, now, std::memory_order_relaxed)) tzset();
}

bool LocalNow(struct tm& out)
{
    FollowZoneChanges();
    time_t now = time(nullptr);
    return localtime_r(&now, &out) != nullptr;
}

} // namespace

LocalTime ReadLocalTime()
{
    FollowZoneChanges();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local = {};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
            static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
            static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
            static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

TimeZoneReading ReadTimeZone()
{
    struct tm local = {};
    if (!LocalNow(local)) return {TimeZoneState::Invalid, 0, 0, 0};
    int32_t bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
    TimeZoneState state = local.tm_isdst > 0    ? TimeZoneState::Daylight
                          : local.tm_isdst == 0 ? TimeZoneState::Standard
                                                : TimeZoneState::Unknown;
    return {state, bias, 0, 0};
}

uint32_t TickCount()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}
