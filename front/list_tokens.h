// Splitting the list parameters: address lists (entries separated by ";" or
// ",", each an address or a display name and an address between "<" and ">")
// and the attachment list (paths separated by ";").
#pragma once

#include <optional>
#include <string>

constexpr const char16_t* kAddressSeparators = u";,";
constexpr const char16_t* kEntrySeparators = u"<>";
constexpr const char16_t* kAttachmentSeparators = u";";

// The next piece of `text` from `position` on: runs of separators are passed
// over, so a piece is never empty until the text is used up; then the position
// becomes -1 and the piece is empty.
std::u16string NextToken(const std::u16string& text, const char16_t* separators, int& position);

// NextToken for the address lists: a separator inside a double-quoted string
// (with backslash escapes) is part of the piece, so "Doe, John" <j@x> stays one
// entry. A quote left open runs to the end of the text.
std::u16string NextAddressToken(const std::u16string& text, int& position);

struct AddressEntry {
    std::u16string address;
    std::optional<std::u16string> displayName; // absent for a bare address; may be an empty text
};

// "Name <address>" gives both (trimmed); "address" or "<address>" the address alone.
// Anything after the second piece is ignored. A name that is one quoted string
// ("Doe, John") gives its content, escapes undone; a "<" inside quotes is part
// of the name.
AddressEntry SplitAddressEntry(const std::u16string& entry);

// White space as the C library's wide classification has it.
bool IsWideSpace(char16_t c);
std::u16string TrimWideSpace(const std::u16string& text);
