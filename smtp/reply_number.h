// Numbers at the start of a server reply.
//
// LeadingNumber reads the number by the rules of atoi (leading white space, an
// optional sign, digits; 0 when there are none), kept within 32 bits: it is
// what a refused reply is recorded under.
//
// ReplyCodeOf reads the reply code as RFC 5321 writes it: exactly three digits
// followed by a space, a "-" (more lines follow) or the end of the line. Anything
// else ("2500 ok", "25", " 250 ok") has no reply code and is 0, so that it is
// never taken for an acceptance.
#pragma once

#include <cstdint>

int32_t LeadingNumber(const char* text);

int32_t ReplyCodeOf(const char* reply);

// Whether the reply's code (as ReplyCodeOf reads it) is `code`.
bool HasReplyCode(const char* reply, int32_t code);
