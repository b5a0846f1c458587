#include "platform/resources.h"

#include "platform/string_table.h"

namespace {
void* recordedModule = nullptr;
}

void RecordModuleHandle(void* module) { recordedModule = module; }

void* RecordedModuleHandle() { return recordedModule; }

int LoadResourceString(uint32_t id, char16_t* buffer, int capacity)
{
    if (!buffer || capacity <= 0) return 0;
    for (int i = 0; i < qp_string_resource_count; ++i) {
        if (qp_string_resources[i].id != id) continue;
        const char16_t* text = qp_string_resources[i].text;
        int n = 0;
        while (text[n] && n < capacity - 1) {
            buffer[n] = text[n];
            ++n;
        }
        buffer[n] = u'\0';
        return n;
    }
    buffer[0] = u'\0';
    return 0;
}
