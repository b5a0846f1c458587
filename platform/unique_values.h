// What makes an identifier unique across threads, processes and restarts: the
// wall-clock time, the process id, and random bits from the system's source.
//
// Each does what one Windows call does (GetSystemTimeAsFileTime,
// GetCurrentProcessId, RtlGenRandom). On POSIX: clock_gettime(CLOCK_REALTIME),
// getpid, getrandom.
#pragma once

#include <cstdint>

// Milliseconds since 1 January 1970 UTC.
uint64_t SystemTimeMilliseconds();

uint32_t CurrentProcessId();

// Fills the buffer; false when the system's source fails.
bool RandomBytes(void* buffer, uint32_t size);
