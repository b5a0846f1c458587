// What a call asks of the session beyond a plain relay: the TLS level, the
// trust and the name to check, and the credentials. With the level kNone and
// no credentials, the session is the plain HELO dialogue, byte for byte.
//
// The credentials are UTF-8; the password and the token are cleared when the
// object goes.
#pragma once

#include <string>

#include "smtp/secret_text.h"

enum class TlsLevel {
    kNone,     // plain text
    kMay,      // STARTTLS when the server offers it, plain text otherwise
    kStartTls, // STARTTLS, or the call fails
    kImplicit, // TLS from the first byte
};

struct SessionSecurity {
    TlsLevel level = TlsLevel::kNone;
    // A PEM file whose certificates alone are trusted; empty: the system's store.
    std::u16string caFile;
    // The name checked in the certificate and sent as the server name; empty: the server's.
    std::u16string tlsName;
    std::string username;
    SecretText password;
    SecretText oauthToken;

    bool HasCredentials() const { return !password.Empty() || !oauthToken.Empty(); }
    // Whether the session says EHLO rather than HELO.
    bool UsesExtensions() const { return level != TlsLevel::kNone || HasCredentials(); }
    // Whether plain text is not good enough: HELO is then no fallback either.
    bool RequiresTls() const
    {
        return level == TlsLevel::kStartTls || level == TlsLevel::kImplicit || HasCredentials();
    }
};
