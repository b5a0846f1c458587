// Header text as it goes on a header line: the bytes unchanged, or one encoded
// word (RFC 2047) of the Q or B scheme, whichever is shorter for the share of
// bytes to escape; a text too long for one line as several encoded words (RFC
// 2047, section 2: at most 75 characters each), separated by a space, so that
// the header folding can break the line between them. The words themselves
// are the encoders' (mime/encoders.h).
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

// The bytes unchanged (isEncodedWord false) or one encoded word in `out`; a
// word too long for its header line becomes several words of whole characters
// separated by spaces (EncodeSplitWords). Fails only when the encoder it calls
// fails (no charset for bytes that need escaping) or memory runs out; never throws.
bool EncodeHeaderText(const uint8_t* bytes, int32_t length, const char* charset, std::string& out, bool& isEncodedWord);
