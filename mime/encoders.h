// The byte-to-text encoders of the composition: base64, quoted-printable and
// uuencode for attachment bodies, and the single encoded words and escape test
// for header text (the choice between them is EncodeHeaderText's,
// mime/encoded_words.h). All write into caller-supplied buffers sized with the size rules
// below, never check the room left, and allocate nothing (the conversion of a
// uuencode file name excepted). Each returns false only when a required pointer
// is absent (EncodeUu also when its begin line cannot be written).
#pragma once

#include <cstdint>
#include <string>

// EncodeBase64 flags
constexpr uint32_t Base64NoPadding = 1;    // no "=" after a final group of 1 or 2 bytes
constexpr uint32_t Base64NoLineBreaks = 2; // everything on one line
// EncodeQuotedPrintable flags
constexpr uint32_t QpStuffDots = 1;      // a "." at the start of an output line is doubled
constexpr uint32_t QpSoftBreakAtEnd = 2; // the output ends with "=" CR LF
// EncodeUu flags
constexpr uint32_t UuWriteBegin = 1; // "begin 666 name" first
constexpr uint32_t UuWriteEnd = 2;   // the grave-accent line and "end" last
constexpr uint32_t UuStuffDots = 4;  // a data line starting with "." gets a second "."

bool EncodeBase64(const uint8_t* source, int32_t length, char* destination, int32_t* written, uint32_t flags);
int32_t Base64EncodedSize(int32_t length, uint32_t flags);

bool EncodeQuotedPrintable(const uint8_t* source, int32_t length, char* destination, int32_t* written, uint32_t flags);

// `written` is in-out: the destination's capacity (used for the begin line) in, bytes written out.
bool EncodeUu(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char16_t* fileName,
              uint32_t flags);
int32_t UuEncodedSize(int32_t length);

bool NeedsEscape(uint8_t byte);
int32_t CountBytesToEscape(const uint8_t* bytes, int32_t length);

// Both write a terminating NUL after the word, not counted in `written`.
bool EncodeWordQ(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char* charset,
                 int32_t* escapedCount);
bool EncodeWordB(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char* charset);
