// The parameter values of one call. An empty string means "not given".
#pragma once

#include <cstdint>
#include <string>

// The relay that a call uses when it names no @server: a single-label host
// name that a site points at its mail relay.
constexpr const char16_t* kDefaultServer = u"smtp";

// The bound on every wait of a connection when @timeout is not given, or is 0
// (NULL reads as 0): a bound of nothing would fail every exchange, even with a
// server that answers at once.
constexpr int32_t kDefaultTimeout = 10000;

struct SendMailArgs {
    std::u16string from;
    std::u16string fromName;
    std::u16string replyTo;
    std::u16string to;
    std::u16string cc;
    std::u16string bcc;
    std::u16string priority;
    std::u16string subject;
    std::u16string message;
    std::u16string messageFile;
    std::u16string type = u"text/plain";
    std::u16string attachment;
    std::u16string attachments;
    std::u16string server = kDefaultServer;
    std::u16string dumpMsg;
    // The secure session: the TLS level, the trust and the name to check, and
    // the credentials. None of them given: the dialogue of a plain relay.
    std::u16string tls;
    std::u16string tlsCaFile;
    std::u16string tlsName;
    std::u16string username;
    std::u16string password;
    std::u16string oauthToken;
    // A token obtained inside the call: the endpoint, the client and the
    // grant's credential, and the way to the endpoint. None of them given: no
    // token request.
    std::u16string oauthTokenUrl;
    std::u16string oauthClientId;
    std::u16string oauthClientSecret;
    std::u16string oauthScope;
    std::u16string oauthRefreshToken;
    std::u16string oauthKeyFile;
    std::u16string httpsProxy;

    int32_t codePage = 0;
    int32_t timeout = kDefaultTimeout;
    int32_t port = 25;
    int32_t ping = 0;
    // 1: a result set with a row for every recipient (front/recipient_outcomes.h).
    int32_t results = 0;
    // 1: a refused recipient is passed over and the mail goes on to the others.
    int32_t partial = 0;
    // Seconds that a successful EHLO session stays open for the next call.
    int32_t keepSession = 0;
    // Whether @port was given: without it, TLS from the first byte goes to 465.
    bool portGiven = false;

    SendMailArgs() = default;
    SendMailArgs(const SendMailArgs&) = default;
    SendMailArgs& operator=(const SendMailArgs&) = default;
    // The password, the token, the client secret and the refresh token stay
    // in memory no longer than the call.
    ~SendMailArgs();
};

// The connection's time-out in milliseconds as the session takes it: 0 is the
// default, and -1 (0xFFFFFFFF) waits without limit.
inline uint32_t ConnectionTimeout(const SendMailArgs& args)
{
    return static_cast<uint32_t>(args.timeout == 0 ? kDefaultTimeout : args.timeout);
}
