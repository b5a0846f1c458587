#include "smtp/envelope.h"

#include <cstring>

#include "mime/header_bytes.h"

namespace {

// Past a quoted string that starts at `p` (on its opening quote).
const char* SkipQuoted(const char* p)
{
    ++p;
    while (*p && *p != '"') p += (*p == '\\' && p[1]) ? 2 : 1;
    return *p ? p + 1 : p;
}

// Past an encoded word "=?charset?X?text?=" that starts at `p` (on its "=").
const char* SkipEncodedWord(const char* p)
{
    ++p;
    for (int marks = 0; *p && marks < 3; ++p) {
        if (*p == '?') ++marks;
    }
    while (*p && !(p[0] == '?' && p[1] == '=')) ++p;
    return *p ? p + 2 : p;
}

} // namespace

bool IsRecipientSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\0'; }

bool IsEnvelopeList(const char* list)
{
    const char* start = list;
    for (const char* p = list;; ++p) {
        if (!IsRecipientSeparator(*p)) continue;
        if (!IsEnvelopeAddress(start, static_cast<size_t>(p - start))) return false;
        if (*p == '\0') return true;
        while (p[1] == ' ' || (p[1] >= '\t' && p[1] <= '\r')) ++p;
        start = p + 1;
    }
}

bool ExtractBracketedAddresses(const char* list, char* out, uint32_t* count)
{
    uint32_t written = 0;
    const char* p = list;
    while (p && *p) {
        if (*p == '"') {
            p = SkipQuoted(p);
        } else if (*p == '<') {
            for (++p; *p && *p != '>'; ++p) out[written++] = *p;
            out[written++] = ',';
            if (*p == '>') ++p;
        } else if (*p == '=') {
            p = SkipEncodedWord(p);
        } else {
            ++p;
        }
    }
    if (written) --written; // the comma after the last address
    out[written] = '\0';
    if (count) *count = written;
    return true;
}

uint32_t EnvelopeSize(const std::string& toList, const std::string& ccList, const std::string& bccList)
{
    uint32_t total = static_cast<uint32_t>(toList.size());
    for (const std::string* list : {&ccList, &bccList}) {
        if (list->empty()) continue;
        if (total) ++total;
        total += static_cast<uint32_t>(list->size());
    }
    return total + 1;
}

bool BuildEnvelope(const std::string& toList, const std::string& ccList, const std::string& bccList, char* buffer,
                   uint32_t* size)
{
    if (!buffer) return false;
    uint32_t needed = EnvelopeSize(toList, ccList, bccList);
    if (size && *size < needed) {
        *size = needed;
        return false;
    }
    uint32_t count = 0;
    if (!toList.empty()) ExtractBracketedAddresses(toList.c_str(), buffer, &count);
    if (!ccList.empty()) {
        if (count) buffer[count++] = ',';
        uint32_t added = 0;
        ExtractBracketedAddresses(ccList.c_str(), buffer + count, &added);
        count += added;
    }
    if (!bccList.empty()) {
        if (count) buffer[count++] = ',';
        std::memcpy(buffer + count, bccList.data(), bccList.size());
        count += static_cast<uint32_t>(bccList.size());
    }
    buffer[count] = '\0';
    if (size) *size = count;
    return true;
}
