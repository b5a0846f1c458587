// One bound in milliseconds shared by several waits: each wait gets what the
// earlier ones left of it. kInfinite is no bound at all, and stays one.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/types.h"

class TimeLimit {
public:
    explicit TimeLimit(uint32_t milliseconds)
        : unbounded_(milliseconds == kInfinite),
          end_(Clock::now() + std::chrono::milliseconds(unbounded_ ? 0 : milliseconds))
    {}

    // The milliseconds left: kInfinite without a bound, 0 once it has run out.
    uint32_t Left() const
    {
        if (unbounded_) return kInfinite;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        if (left <= 0) return 0;
        return left >= static_cast<long long>(kInfinite) ? kInfinite - 1 : static_cast<uint32_t>(left);
    }

    bool Expired() const { return !unbounded_ && Clock::now() >= end_; }

private:
    using Clock = std::chrono::steady_clock;
    bool unbounded_;
    Clock::time_point end_;
};
