// One HTTPS POST of a form, the whole exchange under one deadline: the name
// lookup, the TCP connect, the proxy's CONNECT, the TLS handshake with the
// certificate's checks, the request and the response. A wait that runs out
// ends the I/O there and then.
//
// Nothing of the request goes out before the server's certificate and the
// protocol have passed the checks of the TLS layer (smtp/tls_stream.h): the
// same policy, the same trust (the CA file or the system's store) as the mail
// relay's. Through a proxy, the proxy sees a CONNECT for the host and port and
// nothing else: every header of the request travels inside the tunnel.
//
// The request is HTTP/1.1 with Host, Content-Type
// application/x-www-form-urlencoded, Content-Length and Connection: close;
// the response is read by HttpResponseReader (at most 64 KiB). A redirect is
// not followed: it is the caller's to refuse, like any status.
#pragma once

#include <cstdint>
#include <string>

#include "oauth/http_response.h"
#include "oauth/https_url.h"
#include "oauth/proxy_route.h"
#include "smtp/secret_text.h"
#include "smtp/tls_stream.h"

enum class HttpFailure {
    kNone,
    kLookup,       // the name of the endpoint (or proxy) was not found
    kConnect,      // the TCP connection was refused or failed
    kTimedOut,     // the deadline ran out, in whatever step
    kProxyRefused, // the proxy answered CONNECT with another status than 2xx (proxyStatus)
    kProxyBroken,  // the proxy's answer to CONNECT was no HTTP response, or it closed
    kTls,          // the TLS start failed (tls says why)
    kClosed,       // the server closed before its response was complete
    kTooLarge,     // the response is larger than kHttpResponseLimit
    kMalformed,    // the response is not HTTP, or its framing cannot be followed
    kTransfer,     // a read or write failed (error)
};

struct HttpOutcome {
    HttpFailure failure = HttpFailure::kNone;
    uint32_t error = 0;  // the socket or system error code, where one is known
    int proxyStatus = 0; // the proxy's status, for kProxyRefused
    bool throughProxy = false;
    TlsOutcome tls;
};

struct HttpsTarget {
    HttpsUrl url;
    ProxyRoute proxy;
    std::u16string caFile; // empty: the system's store
};

// POSTs `form` to the target within `timeout` milliseconds. True when a whole
// response came (whatever its status); `response` holds it.
bool PostForm(const HttpsTarget& target, const SecretText& form, uint32_t timeout, HttpResponseReader& response,
              HttpOutcome& outcome);
