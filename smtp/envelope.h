// The envelope recipients drawn from a message's header lists: the addresses
// between angle brackets of the To and Cc lists, then the blind copies, joined
// by commas. The lists are in the form the message keeps them: entries joined
// by ", ", each an optional quoted or encoded display name and "<address>".
#pragma once

#include <cstdint>
#include <string>

// Room that BuildEnvelope needs, terminator included.
uint32_t EnvelopeSize(const std::string& toList, const std::string& ccList, const std::string& bccList);

// Writes the envelope list into `buffer`. `size` (may be null) is in-out: the
// room on entry, the characters written (terminator not counted) on return;
// when the room is too small it becomes the room needed and the result is false.
bool BuildEnvelope(const std::string& toList, const std::string& ccList, const std::string& bccList, char* buffer,
                   uint32_t* size);

// Appends to `out` the addresses between angle brackets in a header address
// list, joined by commas, and terminates it. Quoted names (with their backslash
// escapes) and encoded words are passed over whole, so an angle bracket or a
// quote inside a display name never yields an address. Always true.
bool ExtractBracketedAddresses(const char* list, char* out, uint32_t* count);

// Comma, semicolon, space and the terminating zero end an address of a recipient list.
bool IsRecipientSeparator(char c);

// True when every address of a recipient list, split as the RCPT TO commands
// split it (white space right after a separator belongs to the separator), is
// one envelope address (IsEnvelopeAddress). Empty addresses pass: the list's
// own rules say what they send.
bool IsEnvelopeList(const char* list);
