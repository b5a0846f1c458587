// The grants of a token request, as data: which one the call's settings ask
// for, which parts each needs, and the form body of each (RFC 6749 6 and
// 4.4, RFC 7523 2.1 and 2.2).
//
//   refresh token       grant_type=refresh_token, the client id, the secret when given
//   client secret       grant_type=client_credentials, id, secret and scope
//   client assertion    grant_type=client_credentials, id, scope and an RS256 JWT naming
//                       the key's certificate (x5t#S256); iss = sub = the client id
//   service account     grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer with an
//                       RS256 JWT: iss = the client id, sub = the mailbox, scope
//
// A refresh token wins over a key file, and a key file over a client secret.
// Secrets go only into the body.
#pragma once

#include <cstdint>
#include <string>

#include "oauth/signing_key.h"
#include "smtp/secret_text.h"

enum class GrantKind { kNone, kRefreshToken, kClientSecret, kClientAssertion, kServiceAccount };

// What the call gave for the token request. The key itself is loaded by the
// caller (it goes through the file checks first).
struct OAuthSettings {
    std::string tokenUrl;
    std::string clientId;
    std::string scope;
    std::string username; // the mailbox: the subject of a service account's assertion
    SecretText clientSecret;
    SecretText refreshToken;
    bool hasKeyFile = false;
};

// The grant the settings ask for; `withCertificate` says whether the key file
// holds a certificate. kNone when no credential is given at all.
GrantKind ChooseGrant(const OAuthSettings& settings, bool withCertificate);

// The parts a grant needs, for the refusal of a call that lacks one.
enum GrantPart : unsigned {
    kPartTokenUrl = 1,
    kPartClientId = 2,
    kPartScope = 4,
    kPartUsername = 8,
};

// The parts of the grant that the settings lack (GrantPart bits), 0 when none is missing.
unsigned MissingParts(const OAuthSettings& settings, GrantKind grant);

// The name of the grant, as the cache keys it and a log shows it.
const char* GrantName(GrantKind grant);

// The lifetimes of the assertions: ten minutes for a client assertion, an
// hour for a service account's (the most its issuer takes).
constexpr int64_t kClientAssertionLifetime = 10 * 60;
constexpr int64_t kServiceAccountLifetime = 60 * 60;

// The form body of the grant; `now` is the time in seconds since 1970 (UTC)
// for the assertion's claims. False when an assertion could not be signed.
bool BuildTokenForm(const OAuthSettings& settings, GrantKind grant, SigningKey* key, int64_t now, SecretText& body);
