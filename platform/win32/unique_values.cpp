#include "platform/unique_values.h"

#include <windows.h>

// RtlGenRandom is exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

uint64_t SystemTimeMilliseconds()
{
    // FILETIME counts 100 ns from 1601; 11644473600 seconds lie between 1601 and 1970.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return ticks / 10000 - uint64_t{11644473600} * 1000;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool RandomBytes(void* buffer, uint32_t size) { return SystemFunction036(buffer, size) != FALSE; }
