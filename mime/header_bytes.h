// Caller bytes that must never reach a header line or an SMTP command as they
// are: a CR or LF would end the line (and so start a new header field or a new
// command), a NUL would end the text early for some readers.
//
// An address goes further: it stands between "<" and ">" in MAIL FROM or
// RCPT TO, where a bracket would close the path early and white space would
// start SMTP parameters of the caller's choosing (SIZE=, NOTIFY=, AUTH=), and
// where the envelope list is split at commas, semicolons and spaces. RFC 5321
// limits a path to 256 octets with its brackets, so an address to 254.
#pragma once

#include <cstddef>

constexpr size_t kAddressLengthLimit = 254;

bool HoldsLineBreakOrNul(const char* bytes, size_t length);

// True when the bytes can stand between angle brackets as one envelope
// address: at most 254 bytes, none of them a control byte, white space,
// "<", ">", "," or ";". An empty address passes; whether one is wanted is the
// caller's decision.
bool IsEnvelopeAddress(const char* bytes, size_t length);
