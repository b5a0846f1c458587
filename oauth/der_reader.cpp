#include "oauth/der_reader.h"

#include <cstring>

namespace der {

bool Reader::Next(Element& element)
{
    if (end_ - at_ < 2) return false;
    element.tag = at_[0];
    // Tags of more than one byte never occur in the structures read here.
    if ((element.tag & 0x1F) == 0x1F) return false;
    const uint8_t* p = at_ + 2;
    size_t length = at_[1];
    if (length & 0x80) {
        size_t count = length & 0x7F;
        if (count == 0 || count > 4 || static_cast<size_t>(end_ - p) < count || p[0] == 0) return false;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | p[i];
        p += count;
        if (length < 0x80) return false; // the long form of a length the short one holds
    }
    if (static_cast<size_t>(end_ - p) < length) return false;
    element.value = p;
    element.length = length;
    at_ = p + length;
    return true;
}

bool IsIdentifier(const Element& element, const uint8_t* oid, size_t length)
{
    return element.tag == kObjectIdentifier && element.length == length && std::memcmp(element.value, oid, length) == 0;
}

} // namespace der
