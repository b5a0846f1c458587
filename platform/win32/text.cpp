#include "platform/text.h"

#include <windows.h>

uint32_t SystemAnsiCodePage() { return GetACP(); }

int WideToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* destination, int capacity)
{
    return WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(source), sourceLength, destination,
                               capacity, nullptr, nullptr);
}

int MultiByteToWide(uint32_t codePage, const char* source, int sourceLength, char16_t* destination, int capacity)
{
    return MultiByteToWideChar(codePage, 0, source, sourceLength, reinterpret_cast<wchar_t*>(destination), capacity);
}
