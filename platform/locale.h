// The thread locale and the version of the system, as far as the choice of a
// code page needs them.
//
// On POSIX there is one locale: its language is English (United States) and its
// default ANSI code page is the system's ANSI code page (platform/text.h); the
// system reports itself as an NT system of version 10.
#pragma once

#include <cstdint>

// The language of the calling thread's locale: LANGIDFROMLCID(GetThreadLocale()).
uint16_t ThreadLocaleLanguage();

// The default ANSI code page of the calling thread's locale as decimal text:
// characters written, terminator included, or 0 on failure. What
// GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text, capacity) does.
int ThreadLocaleDefaultAnsiCodePage(char16_t* text, int capacity);

// The parts of GetVersionExW that tell the system family and release apart.
struct SystemVersion {
    uint32_t platformId; // kPlatformNt for the NT family
    uint32_t majorVersion;
    uint32_t minorVersion;
};
constexpr uint32_t kPlatformNt = 2;

// False when the system does not answer.
bool QuerySystemVersion(SystemVersion& version);
