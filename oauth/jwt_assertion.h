// Signed JSON Web Tokens (RFC 7519) in the compact form of RFC 7515: the
// base64url header and claims, joined by ".", and the base64url RS256
// signature of those two. The claims are written here, as a JSON object of
// strings and numbers in the order given; strings are escaped as RFC 8259
// requires. The token is a credential for its lifetime, so it is made in a
// SecretText.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "smtp/secret_text.h"

// A JSON object built one member at a time.
class JsonObject {
public:
    JsonObject& Add(const char* name, const std::string& value);
    JsonObject& Add(const char* name, int64_t value);
    // The object's text, "{}" when it has no member.
    std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    void AppendName(const char* name);

    std::string text_;
};

// Appends the JSON string (quotes and escapes) of `value`.
void AppendJsonString(const std::string& value, std::string& out);

// header.claims.signature, signed with `key`. False when the signature fails.
bool SignJwt(const JsonObject& header, const JsonObject& claims, RsaSigningKey& key, SecretText& token);
