// A header text too long for one line as several encoded words (RFC 2047,
// section 2: at most 75 characters each), separated by a space, so that the
// header folding can break the line between them.
//
// Each word holds whole characters of the charset: a multi-byte character of
// UTF-8 or of a double-byte code page is never split across two words, nor is
// a Q escape, so every reader decodes each word on its own and joins them to
// the caller's text. The charset is known by its web name; a stateful one
// (ISO-2022, HZ, UTF-7), whose words cannot stand alone without tracking its
// shift state, stays one word.
//
// Returns false when an encoder fails; throws std::bad_alloc when memory runs out.
#pragma once

#include <cstdint>
#include <string>

// The longest encoded word that still fits on the first line of a From or
// Subject value: a single word up to this length is written as it always was.
constexpr size_t kLongestSingleWord = 988;
constexpr size_t kLongestEncodedWord = 75;

// The byte count of the character that starts at bytes[at], at least 1 and
// never past `length`.
size_t CharacterLengthAt(const char* charset, const uint8_t* bytes, size_t at, size_t length);
bool CanSplitBetweenCharacters(const char* charset);

bool EncodeSplitWords(const uint8_t* bytes, int32_t length, const char* charset, bool useBase64, std::string& out);
