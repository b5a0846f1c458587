// Whether a block of bytes reads as UTF-16 text, little-endian: a guess, never
// a proof, and never true for an odd number of bytes. On Windows it is what
// IsTextUnicode with all its tests answers; on POSIX a heuristic of our own
// (platform/posix/unicode_text.cpp says which blocks it takes), so the two can
// differ on blocks that neither the byte-order mark nor the ASCII range decides.
#pragma once

#include <cstddef>

bool LooksLikeUtf16Text(const void* bytes, size_t size);
