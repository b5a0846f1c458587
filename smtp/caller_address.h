// An address or list of addresses from the caller, as the 8-bit text that goes
// into an SMTP command. A sender that is not one envelope address, or a
// recipient list with an address that is not (IsEnvelopeAddress), is refused:
// a line break would end the command early and start one of its own, a bracket
// or white space would add parameters to the command, and an address longer
// than RFC 5321 allows would be refused by the server after the transaction
// has begun.
#pragma once

#include "mime/code_page_text.h"

bool ConvertCallerAddress(const char16_t* text, NarrowString& out);
bool ConvertCallerRecipients(const char16_t* text, NarrowString& out);
