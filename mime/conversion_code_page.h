// The code page of the plain conversions (ToNarrow) and of the front end's
// conversions of 8-bit files: the calling thread's ANSI code page, named as the
// system lets it be named (the thread code page from NT 5.0 on, the thread
// locale's default ANSI code page before). The rule is chosen once per process
// and recorded with an atomic exchange.
#pragma once

#include <cstdint>

uint32_t ConversionCodePage();
