#include "mime/date_line.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* WeekdayName(unsigned dayOfWeek) { return dayOfWeek <= 6 ? kWeekdays[dayOfWeek] : kWeekdays[0]; }

const char* MonthName(unsigned month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : kMonths[0]; }

int32_t BiasInEffect(const TimeZoneReading& zone)
{
    switch (zone.state) {
    case TimeZoneState::Daylight: return zone.bias + zone.daylightBias;
    case TimeZoneState::Standard: return zone.bias + zone.standardBias;
    case TimeZoneState::Unknown: return zone.bias;
    default: return 0;
    }
}

} // namespace

std::string FormatDateLine(const LocalTime& time, const TimeZoneReading& zone)
{
    int32_t bias = BiasInEffect(zone);
    // A zone behind UTC has a positive bias, so the sign is the bias's opposite.
    char sign = bias < 0 ? '+' : '-';
    long magnitude = std::labs(static_cast<long>(bias));
    char line[96];
    int length = std::snprintf(line, sizeof line, "Date: %3s, %d %3s %4d %02d:%02d:%02d %c%02ld%02ld",
                               WeekdayName(time.dayOfWeek), time.day, MonthName(time.month), time.year, time.hour,
                               time.minute, time.second, sign, magnitude / 60, magnitude % 60);
    return std::string(line, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string FormatDateLine() { return FormatDateLine(ReadLocalTime(), ReadTimeZone()); }
