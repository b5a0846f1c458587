#include "smtp/server_capabilities.h"

#include <cstring>

#include "platform/ascii_case.h"

namespace {

std::string Upper(std::string text)
{
    for (char& c : text) c = UpperAscii(c);
    return text;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The words of one reply line after its code and separator.
std::vector<std::string> LineWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = line.size() >= 4 ? 4 : line.size();
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

void AddMechanism(ServerCapabilities& capabilities, const std::string& name)
{
    std::string upper = Upper(name);
    if (upper.empty() || capabilities.OffersAuth(upper.c_str())) return;
    capabilities.authMechanisms.push_back(upper);
}

void TakeLine(ServerCapabilities& capabilities, const std::string& line)
{
    std::vector<std::string> words = LineWords(line);
    if (words.empty()) return;
    std::string keyword = Upper(words[0]);
    if (keyword == "STARTTLS") {
        capabilities.startTls = true;
    } else if (keyword == "8BITMIME") {
        capabilities.eightBitMime = true;
    } else if (keyword == "PIPELINING") {
        capabilities.pipelining = true;
    } else if (keyword == "CHUNKING") {
        capabilities.chunking = true;
    } else if (keyword == "AUTH" || keyword.compare(0, 5, "AUTH=") == 0) {
        if (keyword.size() > 5) AddMechanism(capabilities, words[0].substr(5));
        for (size_t i = 1; i < words.size(); ++i) AddMechanism(capabilities, words[i]);
    }
}

} // namespace

bool ServerCapabilities::OffersAuth(const char* mechanism) const
{
    std::string wanted = Upper(mechanism);
    for (const std::string& offered : authMechanisms) {
        if (offered == wanted) return true;
    }
    return false;
}

std::string ServerCapabilities::AuthList() const
{
    if (authMechanisms.empty()) return "none";
    std::string list;
    for (const std::string& name : authMechanisms) {
        if (!list.empty()) list += ' ';
        list += name;
    }
    return list;
}

ServerCapabilities ParseEhloReply(const char* reply)
{
    ServerCapabilities capabilities;
    bool first = true;
    for (const char* p = reply; *p;) {
        const char* end = std::strchr(p, '\n');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string line(p, length);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line's text is the server's name and greeting.
        if (!first) TakeLine(capabilities, line);
        first = false;
        if (!end) break;
        p = end + 1;
    }
    return capabilities;
}

bool WantsEightBitBody(bool saidEhlo, const ServerCapabilities& capabilities, bool messageHasEightBit)
{
    return saidEhlo && capabilities.eightBitMime && messageHasEightBit;
}
