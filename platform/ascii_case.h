// ASCII case folding: the letters A to Z become a to z and every other unit
// stays as it is. Names that the protocols and the tables here compare without
// regard to case (parameter names, file extensions, charset names) are ASCII,
// and folding nothing beyond ASCII keeps the comparison independent of locale.
#pragma once

constexpr char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
// The other way, for bytes of names shown as the protocols spell them ("PLAIN LOGIN").
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
