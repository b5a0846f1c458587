// The enhanced mail system status code (RFC 3463, as RFC 2034 puts it at the
// head of a reply's text): class "." subject "." detail, the class 2, 4 or 5,
// subject and detail of one to three digits each, followed by a space, a tab
// or the end of the line.
#pragma once

#include <string>

// The code at the head of the first line of `reply` that carries one, or ""
// when none does. `reply` is a server's reply as received, one line per reply
// line ("550-5.1.1 ...", CRLF or LF between lines), or the text of its lines
// without the reply code; a line's reply code and its separator are skipped.
std::string EnhancedStatusCode(const std::string& reply);
