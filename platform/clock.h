// The clock readings of the composition: the local date and time and the time
// zone for the Date line, and the millisecond tick count for the boundary.
//
// Each reading does what one Windows call does (GetLocalTime,
// GetTimeZoneInformation, GetTickCount). On POSIX the local time and zone come
// from localtime_r with tm_gmtoff, and the tick count from CLOCK_MONOTONIC.
#pragma once

#include <cstdint>

// The fields of SYSTEMTIME.
struct LocalTime {
    uint16_t year;
    uint16_t month;     // 1 to 12
    uint16_t dayOfWeek; // 0 for Sunday
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// What GetTimeZoneInformation returns: which of the zone's biases is in effect.
enum class TimeZoneState : uint32_t {
    Unknown = 0,         // TIME_ZONE_ID_UNKNOWN: the zone has no daylight saving rules
    Standard = 1,        // TIME_ZONE_ID_STANDARD
    Daylight = 2,        // TIME_ZONE_ID_DAYLIGHT
    Invalid = 0xFFFFFFFF // TIME_ZONE_ID_INVALID: the call failed
};

// The biases of TIME_ZONE_INFORMATION, in minutes: UTC = local time + bias
// (+ standardBias or daylightBias, as the state says).
struct TimeZoneReading {
    TimeZoneState state;
    int32_t bias;
    int32_t standardBias;
    int32_t daylightBias;
};

// The local date and time now, as GetLocalTime gives it.
LocalTime ReadLocalTime();

// The time zone's biases and which of them is in effect now, as
// GetTimeZoneInformation gives them.
TimeZoneReading ReadTimeZone();

// Milliseconds since the system started, wrapping at 2^32: GetTickCount.
uint32_t TickCount();
