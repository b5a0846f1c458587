// The token endpoint's address: an https URL (RFC 3986) taken apart into the
// host to connect to and to check the certificate against, the port, and the
// path with its query that the request line names. Nothing else is accepted:
// another scheme (http:// above all: the secret would travel in the clear), a
// user name or password in the authority (a secret belongs in the body), a
// fragment, white space or control characters anywhere.
#pragma once

#include <cstdint>
#include <string>

enum class UrlProblem {
    kNone,
    kNotHttps,  // a scheme other than https
    kMalformed, // no host, a bad port, user information, a fragment, bad characters
};

struct HttpsUrl {
    std::string host; // a name, an IPv4 literal, or an IPv6 literal without its brackets
    uint16_t port = 443;
    std::string path = "/"; // with the query, as it goes on the request line
    bool ipv6 = false;

    // The Host header's value: the port only when it is not 443.
    std::string Authority() const;
};

UrlProblem ParseHttpsUrl(const std::string& text, HttpsUrl& url);
