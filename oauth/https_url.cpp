#include "oauth/https_url.h"

#include "oauth/ascii_text.h"

namespace {

const char kScheme[] = "https://";

bool IsVisibleAscii(char c) { return c > 0x20 && c < 0x7F; }

bool AllVisible(const std::string& text)
{
    for (char c : text)
        if (!IsVisibleAscii(c)) return false;
    return true;
}

// A host name or IPv4 literal: letters, digits, '-' and '.', as DNS names are.
bool IsHostName(const std::string& host)
{
    if (host.empty()) return false;
    for (char c : host) {
        bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

bool IsIpv6Literal(const std::string& host)
{
    if (host.size() < 2) return false;
    for (char c : host) {
        bool allowed =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

bool ParseAuthority(const std::string& authority, HttpsUrl& url)
{
    if (authority.find('@') != std::string::npos) return false;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        url.host = authority.substr(1, close - 1);
        url.ipv6 = true;
        if (!IsIpv6Literal(url.host)) return false;
        std::string rest = authority.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), url.port))) return false;
        return true;
    }
    size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (!IsHostName(url.host)) return false;
    return colon == std::string::npos || ParsePort(authority.substr(colon + 1), url.port);
}

} // namespace

std::string HttpsUrl::Authority() const
{
    std::string authority = ipv6 ? "[" + host + "]" : host;
    if (port != 443) authority += ":" + std::to_string(port);
    return authority;
}

UrlProblem ParseHttpsUrl(const std::string& text, HttpsUrl& url)
{
    url = HttpsUrl();
    size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) return UrlProblem::kMalformed;
    if (!EqualsAsciiNoCase(text.substr(0, schemeEnd + 3), kScheme)) return UrlProblem::kNotHttps;
    if (!AllVisible(text) || text.find('#') != std::string::npos) return UrlProblem::kMalformed;
    size_t authorityStart = schemeEnd + 3;
    size_t pathStart = text.find_first_of("/?", authorityStart);
    std::string authority =
        text.substr(authorityStart, pathStart == std::string::npos ? std::string::npos : pathStart - authorityStart);
    if (!ParseAuthority(authority, url)) return UrlProblem::kMalformed;
    if (pathStart != std::string::npos) {
        url.path = text.substr(pathStart);
        if (url.path[0] == '?') url.path.insert(0, "/");
    }
    return UrlProblem::kNone;
}
