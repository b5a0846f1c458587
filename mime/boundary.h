// The multipart boundary: "------=_Next_Part_", the millisecond tick count in
// ten digits, ".", and three digits drawn from the thread's pseudo-random
// sequence. A message with fewer than two parts has the empty boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kBoundaryLength = 32;

// The next value of the calling thread's sequence (0 to 32767). The sequence is
// the linear congruential one that starts at 1 on every thread and is never
// reseeded, so boundaries made on a fresh thread follow a fixed order.
uint32_t NextBoundaryDraw();

// "------=_Next_Part_%.10u.%.3u".
std::string FormatBoundary(uint32_t tickCount, uint32_t draw);

// The boundary of a message of `partCount` parts: one draw modulo 1000 and a
// reading of the tick count, or the empty text for fewer than two parts.
// Throws std::bad_alloc when memory runs out.
std::string MakeBoundary(size_t partCount);
