// The way to the token endpoint: straight, or through an HTTP proxy that
// opens a tunnel with CONNECT. The call's @https_proxy says "host:port" or
// "direct"; without it, the machine's own proxy setting is taken where the
// platform has one (WinHTTP's, as `netsh winhttp set proxy` writes it: a list
// of "[scheme=]host[:port]" entries and a bypass list of names, "*" patterns
// and "<local>" for names without a dot).
#pragma once

#include <cstdint>
#include <string>

struct ProxyRoute {
    std::string host; // empty: no proxy
    uint16_t port = 0;

    bool Direct() const { return host.empty(); }
};

// The @https_proxy value: "direct" (ASCII case ignored) or "host:port". False
// on anything else.
bool ParseProxyParameter(const std::string& text, ProxyRoute& route);

// The proxy of a WinHTTP proxy list for an https URL: an "https=" entry, else
// an entry without a scheme; the port 80 when none is written. Direct when the
// list names none.
ProxyRoute ProxyFromList(const std::string& list);

// Whether `host` is on the bypass list.
bool BypassesProxy(const std::string& bypass, const std::string& host);

// The route for a request to `host`: the parameter when given, otherwise the
// machine's setting with its bypass list honoured. False when the parameter
// is given and not understood.
bool ChooseProxyRoute(const std::string& parameter, const std::string& host, ProxyRoute& route);
