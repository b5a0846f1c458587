// Base64 both ways for the token request: the URL-safe alphabet without
// padding that a JWT and x5t#S256 use (RFC 7515, section 2), and the decoding
// of a PEM body (RFC 7468: the standard alphabet, lines of any length, white
// space between them). The output is appended to the caller's string, which
// may be a SecretText's: the caller reserves its room.
#pragma once

#include <cstddef>
#include <string>

// Appends the base64url text of `size` bytes, without padding.
void AppendBase64Url(const void* data, size_t size, std::string& out);
inline void AppendBase64Url(const std::string& bytes, std::string& out)
{
    AppendBase64Url(bytes.data(), bytes.size(), out);
}

// The bytes of standard base64 text, white space ignored, padding optional
// only at the very end. False, with `out` as it was, on any other character or
// a group cut short.
bool DecodeBase64(const char* text, size_t length, std::string& out);
