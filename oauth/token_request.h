// An access token for the call: from the process's cache when it holds one
// for the same request, otherwise from the token endpoint, by the grant the
// settings ask for, within the call's deadline. The token that comes back is
// the caller's in a SecretText; a token that the relay refused is dropped
// from the cache, so that the next request fetches a new one.
//
// Failures are kept with their cause, for the message the front builds: the
// connection (HttpOutcome: lookup, connect, time-out, proxy, TLS, size,
// framing), the endpoint's refusal (its HTTP status, `error` and
// `error_description`), an answer that is no JSON or holds no access token,
// an assertion that could not be signed. No failure carries a secret.
#pragma once

#include <cstdint>
#include <string>

#include "oauth/https_client.h"
#include "oauth/signing_key.h"
#include "oauth/token_cache.h"
#include "oauth/token_grant.h"
#include "smtp/secret_text.h"

enum class TokenFailure {
    kNone,
    kConnection, // http says why
    kStatus,     // the endpoint answered with another status than 200 (error, errorDescription when it said)
    kNotJson,    // a 200 whose body is no JSON object
    kNoToken,    // a 200 whose JSON holds no access_token
    kSigning,    // the assertion could not be signed, or no random bytes could be had
    kBusy,       // another call's request for the same token held past the time-out
};

struct TokenOutcome {
    TokenFailure failure = TokenFailure::kNone;
    HttpOutcome http;
    int status = 0;
    std::string error;
    std::string errorDescription;
    bool fromCache = false;
};

// Everything a token request is made of; filled by the caller and checked by
// it (MissingParts) before it asks.
struct TokenRequest {
    OAuthSettings settings;
    GrantKind grant = GrantKind::kNone;
    SigningKey key;         // for the grants that sign
    SecretText keyFileText; // the key file's bytes: what the cache key hashes for them
    HttpsTarget target;

    // The cache key of the request (empty: not cached).
    std::string CacheKey(TokenCache& cache) const;
};

// The token within `timeout` milliseconds, from `cache` or from the endpoint.
bool ObtainToken(TokenRequest& request, uint32_t timeout, SecretText& token, TokenOutcome& outcome,
                 TokenCache& cache = TheTokenCache());

// A relay refused `token`: the cache forgets it.
void DropRefusedToken(const TokenRequest& request, const SecretText& token, TokenCache& cache = TheTokenCache());
