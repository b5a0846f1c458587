// A wait of some milliseconds (kInfinite: no limit) carried out as one or more
// polls: each poll gets the time that is left, so interruptions and spurious
// wake-ups never stretch the wait.
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/types.h"

class PollDeadline {
public:
    explicit PollDeadline(uint32_t milliseconds)
        : unbounded_(milliseconds == kInfinite), deadline_(Now() + milliseconds)
    {}

    // The time-out for the next poll: -1 without a limit, never negative otherwise.
    int NextTimeout() const
    {
        if (unbounded_) return -1;
        int64_t left = deadline_ - Now();
        if (left < 0) return 0;
        return left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }

    bool Expired() const { return !unbounded_ && Now() >= deadline_; }

private:
    static int64_t Now()
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    bool unbounded_;
    int64_t deadline_;
};
