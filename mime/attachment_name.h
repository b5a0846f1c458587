// The file name of an attachment as the parameters of its part header: name=
// in Content-Type and filename in Content-Disposition.
//
// An ASCII name goes out as it always has, in double quotes, with only a '"'
// or '\' escaped by a backslash (RFC 2045 quoted-string). A name that holds
// any character above U+007F cannot go out as raw 8-bit bytes, which readers
// garble: it is taken from the caller's UTF-16 text as UTF-8, whatever the
// conversion code page, and written as name="=?utf-8?B?...?=" (what mainstream
// mail clients write) and filename*=utf-8''... with percent-encoding (RFC
// 2231), in numbered continuations when it would make a long line.
// Throws std::bad_alloc when memory runs out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool NameNeedsEncoding(std::u16string_view name);

// "..." with '"' and '\' escaped.
std::string QuotedParameterValue(std::string_view bytes);

// The value after "name=", quotes included, for a name that needs encoding.
std::string EncodedNameValue(const std::string& utf8);

// The whole filename parameter (or its continuations, joined by ";" CR LF TAB)
// for a name that needs encoding.
std::string ExtendedFilenameParameter(const std::string& utf8);
