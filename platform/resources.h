// The library's own module and its string-table resources.
#pragma once

#include <cstdint>

// Recorded at load, cleared at unload. Without a recorded module, resources are
// looked up in the main program (unit tests link the catalogue in directly).
void RecordModuleHandle(void* module);
void* RecordedModuleHandle();

// Copies string `id` of the recorded module's string table into `buffer` of
// `capacity` units (terminated, cut to fit) and returns its length, or 0 when
// the table has no such string: what LoadStringW on the module does.
int LoadResourceString(uint32_t id, char16_t* buffer, int capacity);
