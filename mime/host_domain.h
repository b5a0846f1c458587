// The fully-qualified domain name of this machine, as the HELO command and the
// right part of a Message-ID want it (RFC 5321, 4.1.1.1; RFC 5322, 3.6.4).
//
// A single-label host name ("vm") is no such name: receiving servers that
// insist on one refuse the mail, and filters score it. So the name is the host
// name when that holds a dot, otherwise the system's fully-qualified name when
// that does, and otherwise empty: the caller then chooses its own stand-in.
// Throws std::bad_alloc when memory runs out.
#pragma once

#include <string>

std::string FullyQualifiedHostName();
