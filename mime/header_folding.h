// The folding of header values into lines that SMTP carries (at most 998
// characters and CR LF) and that no reader can take for a field of their own.
//
// FoldHeaderValue breaks a From or Subject value that would pass the 998th
// column before the last space or TAB on the line, adding only CR LF, so that
// unfolding gives back the value; only a run without any white space is broken
// with CR LF and a TAB (or space). FoldAddressList puts every entry after the
// first on a continuation line (a comma inside a quoted name ends no entry),
// and breaks a line too long before white space only, never inside an address.
// A line break that the value itself holds (CR LF, or a bare CR or LF) goes out
// as CR LF followed by white space, so that caller text never starts a header
// field or ends the header block. Both throw std::bad_alloc when memory runs out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Continuation lines begin with a TAB when flags hold SmtpDataFormat, with a
// space otherwise.
std::string FoldHeaderValue(std::string_view value, uint32_t flags);
void AppendFoldedHeaderValue(std::string& out, std::string_view value, uint32_t flags);

std::string FoldAddressList(std::string_view list);
void AppendFoldedAddressList(std::string& out, std::string_view list);

// Room that folding `length` bytes can take: a comma becomes four bytes, a bare
// line break three, and every folded line adds three.
size_t FoldedSizeBound(size_t length);
