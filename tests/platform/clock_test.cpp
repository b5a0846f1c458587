// The zone of the clock readings follows a change of TZ in the running
// process, within the second that the readings take to look again, and the
// local time read after the change agrees with the zone's bias.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

#ifndef _WIN32

class ZoneVariable {
public:
    ZoneVariable()
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
    }
    ~ZoneVariable()
    {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
    }
    ZoneVariable(const ZoneVariable&) = delete;
    ZoneVariable& operator=(const ZoneVariable&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// Reads the zone until its bias is `bias`, for a few seconds at the most.
bool BiasBecomes(int32_t bias)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (;;) {
        TimeZoneReading zone = ReadTimeZone();
        if (zone.state != TimeZoneState::Invalid && zone.bias == bias) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int MinuteOfDay(int hour, int minute) { return hour * 60 + minute; }

TEST(Clock, TheZoneFollowsAChangeOfTzAndTheLocalTimeAgrees)
{
    ZoneVariable keep;
    struct Zone {
        const char* tz;
        int32_t bias; // minutes: UTC = local time + bias
    };
    // POSIX zone strings give the offset west of Greenwich, which is the bias.
    const Zone zones[] = {{"UTC0", 0}, {"QPA+3", 180}, {"QPB-5:30", -330}, {"QPC+11", 660}};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        ASSERT_EQ(setenv("TZ", zone.tz, 1), 0);
        ASSERT_TRUE(BiasBecomes(zone.bias));
        EXPECT_EQ(ReadTimeZone().state, TimeZoneState::Standard);

        time_t before = time(nullptr);
        LocalTime local = ReadLocalTime();
        struct tm utc = {};
        gmtime_r(&before, &utc);
        // UTC at `before` minus local time is the bias, or one minute less when
        // a minute began between the two readings.
        int difference =
            ((MinuteOfDay(utc.tm_hour, utc.tm_min) - MinuteOfDay(local.hour, local.minute)) % 1440 + 1440) % 1440;
        int bias = (zone.bias % 1440 + 1440) % 1440;
        bool agrees = difference == bias || difference == (bias + 1439) % 1440;
        EXPECT_TRUE(agrees) << "local " << local.hour << ":" << local.minute;
    }
}

#endif

} // namespace
