// Code-page conversions between UTF-16 and 8-bit text, with the results and
// error codes of MultiByteToWideChar and WideCharToMultiByte called without flags.
//
// Code page 0 is the system's ANSI code page and 3 the calling thread's.
// A source length of -1 converts through the terminator, which is counted in
// the result. A destination capacity of 0 asks for the size that is needed.
// Both return the number of units written (or needed), or 0 on failure with
// the last error set (122 for a destination too small, 87 for an unknown code page).
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageThreadAnsi = 3;
constexpr uint32_t kCodePageLatin1 = 28591;
constexpr uint32_t kCodePageUtf8 = 65001;

// The system's ANSI code page, as GetACP gives it: on POSIX 1252 unless the
// environment variable QP_ANSI_CODEPAGE names another.
uint32_t SystemAnsiCodePage();

// Characters the code page lacks become its default character.
int WideToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* destination, int capacity);

// Bytes that do not map are replaced as the system does it.
int MultiByteToWide(uint32_t codePage, const char* source, int sourceLength, char16_t* destination, int capacity);

// Whole-string conveniences over the two conversions above, for host tools and tests.
std::string NarrowText(uint32_t codePage, const std::u16string& text);
std::u16string WidenText(uint32_t codePage, const std::string& text);
