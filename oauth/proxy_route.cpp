#include "oauth/proxy_route.h"

#include <vector>

#include "oauth/ascii_text.h"
#include "platform/proxy_setting.h"

namespace {

bool IsSeparator(char c) { return c == ';' || c == ' ' || c == '\t' || c == ','; }

std::vector<std::string> Entries(const std::string& list)
{
    std::vector<std::string> entries;
    std::string entry;
    for (char c : list + ";") {
        if (!IsSeparator(c)) {
            entry.push_back(c);
        } else if (!entry.empty()) {
            entries.push_back(entry);
            entry.clear();
        }
    }
    return entries;
}

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "host[:port]"; without a port, `defaultPort` (0: a port is required).
bool ParseHostPort(const std::string& text, uint16_t defaultPort, ProxyRoute& route)
{
    size_t colon = text.rfind(':');
    std::string host = text.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
        if (!IsHostCharacter(c)) return false;
    uint16_t port = defaultPort;
    if (colon != std::string::npos ? !ParsePort(text.substr(colon + 1), port) : port == 0) return false;
    route.host = host;
    route.port = port;
    return true;
}

std::string Folded(const std::string& text)
{
    std::string folded;
    for (char c : text) folded.push_back(static_cast<char>(FoldAscii(static_cast<unsigned char>(c))));
    return folded;
}

// A bypass pattern: "*" matches any run of characters, the rest matches itself.
bool MatchesPattern(const std::string& pattern, const std::string& host)
{
    size_t p = 0, h = 0, star = std::string::npos, resume = 0;
    while (h < host.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = h;
        } else if (p < pattern.size() && pattern[p] == host[h]) {
            ++p;
            ++h;
        } else if (star != std::string::npos) {
            p = star + 1;
            h = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

} // namespace

bool ParseProxyParameter(const std::string& text, ProxyRoute& route)
{
    route = ProxyRoute();
    if (EqualsAsciiNoCase(text, "direct")) return true;
    return ParseHostPort(text, 0, route);
}

ProxyRoute ProxyFromList(const std::string& list)
{
    ProxyRoute https, plain;
    for (const std::string& entry : Entries(list)) {
        size_t equals = entry.find('=');
        std::string scheme = equals == std::string::npos ? std::string() : entry.substr(0, equals);
        std::string where = equals == std::string::npos ? entry : entry.substr(equals + 1);
        // A proxy written as a URL names the same host and port.
        if (where.compare(0, 7, "http://") == 0) where = where.substr(7);
        if (!where.empty() && where.back() == '/') where.pop_back();
        ProxyRoute route;
        if (!ParseHostPort(where, 80, route)) continue;
        if (EqualsAsciiNoCase(scheme, "https") && https.Direct()) https = route;
        if (scheme.empty() && plain.Direct()) plain = route;
    }
    return https.Direct() ? plain : https;
}

bool BypassesProxy(const std::string& bypass, const std::string& host)
{
    const std::string name = Folded(host);
    for (const std::string& entry : Entries(bypass)) {
        if (EqualsAsciiNoCase(entry, "<local>")) {
            if (name.find('.') == std::string::npos) return true;
            continue;
        }
        std::string pattern = Folded(entry);
        if (pattern.compare(0, 8, "https://") == 0) pattern = pattern.substr(8);
        if (MatchesPattern(pattern, name)) return true;
    }
    return false;
}

bool ChooseProxyRoute(const std::string& parameter, const std::string& host, ProxyRoute& route)
{
    route = ProxyRoute();
    if (!parameter.empty()) return ParseProxyParameter(parameter, route);
    std::string proxy, bypass;
    if (!MachineProxySetting(proxy, bypass) || BypassesProxy(bypass, host)) return true;
    route = ProxyFromList(proxy);
    return true;
}
