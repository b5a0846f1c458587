// The addresses of an 8-bit recipient list, one RCPT TO command each: the
// transaction sends and checks them, the dump writes them unanswered. Every
// separator (smtp/envelope.h) ends the address collected since the one before,
// even an empty one, and white space right after a separator counts with it.
#pragma once

#include <cstddef>

#include "smtp/envelope.h"

// The longest address that a RCPT TO command carries.
constexpr size_t kAddressLimit = 988;

// The RCPT TO command for `address` in `buffer` (kCommandLimit + 1 bytes): its
// length, negative when it does not fit.
int FormatRecipientCommand(char* buffer, const char* address);

inline bool IsListWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls `send(address)` for every address of the list in order, terminated,
// until one returns false. False then, and for an address longer than
// kAddressLimit (whose turn never comes).
template <typename Send>
bool ForEachRecipient(const char* list, Send send)
{
    char address[kAddressLimit + 1];
    size_t collected = 0;
    for (const char* p = list;; ++p) {
        if (!IsRecipientSeparator(*p)) {
            if (collected == kAddressLimit) return false;
            address[collected++] = *p;
            continue;
        }
        address[collected] = '\0';
        if (!send(static_cast<const char*>(address))) return false;
        collected = 0;
        if (*p == '\0') return true;
        while (IsListWhiteSpace(p[1])) ++p;
    }
}
