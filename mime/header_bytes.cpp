#include "mime/header_bytes.h"

namespace {

bool EndsOrSplitsAnAddress(unsigned char byte)
{
    if (byte <= ' ' || byte == 0x7F) return true; // control bytes and white space
    switch (byte) {
    case '<':
    case '>':
    case ',':
    case ';': return true;
    default: return false;
    }
}

} // namespace

bool HoldsLineBreakOrNul(const char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return true;
    }
    return false;
}

bool IsEnvelopeAddress(const char* bytes, size_t length)
{
    if (length > kAddressLengthLimit) return false;
    for (size_t i = 0; i < length; ++i) {
        if (EndsOrSplitsAnAddress(static_cast<unsigned char>(bytes[i]))) return false;
    }
    return true;
}
