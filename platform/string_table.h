// A string table that the program links in under these names, where the
// system has no string-table resources: the POSIX layer's LoadResourceString
// (platform/resources.h) reads it as the resource compiler's table is read on
// Windows. The Windows build neither defines nor reads it.
#pragma once

#include <cstdint>

struct StringResource {
    uint32_t id;
    const char16_t* text;
};

extern "C" const StringResource qp_string_resources[];
extern "C" const int qp_string_resource_count;
