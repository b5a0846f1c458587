// The Message-ID of a message (RFC 5322, 3.6.4): "<" left "@" domain ">".
//
// The left part joins the time in milliseconds, the process id, a per-process
// counter and 64 random bits, so that no two messages share an id across
// threads, processes or restarts, even when the clock stands still or goes
// back. The domain is the machine's fully-qualified name, or
// "localhost.localdomain" when it has none. Empty only when memory runs out.
#pragma once

#include <string>

std::string MakeMessageId();
