// The extension table of /etc/mime.types: lines of a type followed by its
// extensions (without dots), "#" starting a comment. The first line that lists
// the extension answers. The file is read afresh for every lookup, as the
// registry is asked afresh on Windows; nothing is kept between calls.
#include "platform/content_type.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/ascii_case.h"
#include "platform/types.h"

namespace {

constexpr const char* kMimeTypesPath = "/etc/mime.types";

bool SameExtension(const char16_t* wanted, const char* token, size_t tokenLength)
{
    size_t i = 0;
    for (; i < tokenLength; ++i) {
        if (wanted[i] == u'\0') return false;
        unsigned char byte = static_cast<unsigned char>(token[i]);
        if (byte >= 0x80 || FoldAscii(wanted[i]) != FoldAscii(static_cast<char16_t>(byte))) return false;
    }
    return wanted[i] == u'\0';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The type of the line when one of its extensions is `wanted`.
bool MatchLine(const char* line, const char16_t* wanted, std::string& typeOut)
{
    const char* p = line;
    while (IsSpace(*p)) ++p;
    const char* typeStart = p;
    while (*p && !IsSpace(*p) && *p != '#') ++p;
    if (p == typeStart) return false;
    std::string type(typeStart, static_cast<size_t>(p - typeStart));
    for (;;) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0' || *p == '#') return false;
        const char* start = p;
        while (*p && !IsSpace(*p) && *p != '#') ++p;
        if (SameExtension(wanted, start, static_cast<size_t>(p - start))) {
            typeOut = type;
            return true;
        }
    }
}

} // namespace

uint32_t QueryExtensionContentType(const char16_t* extension, std::u16string& type)
{
    if (!extension || extension[0] != u'.' || extension[1] == u'\0') return kErrorFileNotFound;
    FILE* table = std::fopen(kMimeTypesPath, "r");
    if (!table) return kErrorFileNotFound;
    uint32_t result = kErrorFileNotFound;
    try {
        std::string line;
        char piece[512];
        std::string found;
        while (result == kErrorFileNotFound && std::fgets(piece, sizeof piece, table)) {
            line += piece;
            if (!line.empty() && line.back() != '\n' && !std::feof(table)) continue; // a long line goes on
            if (MatchLine(line.c_str(), extension + 1, found)) {
                type.assign(found.begin(), found.end()); // the table is ASCII
                result = kErrorSuccess;
            }
            line.clear();
        }
    } catch (const std::bad_alloc&) {
        result = kErrorOutOfMemory;
    }
    std::fclose(table);
    return result;
}
