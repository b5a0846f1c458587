#include "mime/boundary.h"

#include <cstdio>

#include "platform/clock.h"

namespace {

thread_local uint32_t boundarySequence = 1;

} // namespace

uint32_t NextBoundaryDraw()
{
    boundarySequence = boundarySequence * 214013u + 2531011u;
    return (boundarySequence >> 16) & 0x7FFFu;
}

std::string FormatBoundary(uint32_t tickCount, uint32_t draw)
{
    char text[48];
    int length = std::snprintf(text, sizeof text, "------=_Next_Part_%.10u.%.3u", tickCount, draw);
    return std::string(text, static_cast<size_t>(length));
}

std::string MakeBoundary(size_t partCount)
{
    if (partCount < 2) return std::string();
    uint32_t draw = NextBoundaryDraw() % 1000;
    return FormatBoundary(TickCount(), draw);
}
