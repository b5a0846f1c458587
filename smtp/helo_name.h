// The name that the client gives in HELO: the machine's fully-qualified domain
// name, or, when the machine has none, the address literal of the connection's
// local end ("[127.0.0.1]", "[IPv6:...]"), as RFC 5321 (4.1.1.1, 4.1.4) asks.
// Relays hardened with a rule such as "need fully-qualified hostname" refuse
// a bare host name.
//
// False only when neither a name nor the local address can be had; the name
// is never empty and at most kHeloNameSize - 1 characters.
#pragma once

#include <string>

#include "platform/types.h"

constexpr size_t kHeloNameSize = 256;

bool HeloName(IoHandle socket, std::string& name);

// "[a.b.c.d]" or "[IPv6:x:x:x:x:x:x:x:x]" (the full form of RFC 5321, 4.1.3).
std::string AddressLiteral(uint16_t family, const uint8_t* bytes);
