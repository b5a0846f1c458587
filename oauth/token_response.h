// What a token endpoint answered (RFC 6749 5.1 and 5.2), read from the JSON
// of the response body: on success `access_token` and `expires_in` (a number
// or, as some endpoints send it, a numeric string), on failure `error` and
// `error_description`. Members of other names, and members nested deeper
// than the top object, are passed over.
//
// The JSON is read by nlohmann's SAX parser over strings that clear their
// memory when they go, so the token leaves no copy behind in the parser's
// buffers; nothing the parser throws passes this boundary. The error texts are
// for a message: they are cut to kErrorTextLimit bytes and every byte outside
// printable ASCII is shown as "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "smtp/secret_text.h"

constexpr size_t kErrorTextLimit = 300;

enum class TokenAnswer {
    kToken,   // an access token
    kNotJson, // the body is not one JSON object
    kNoToken, // a JSON object without a usable access_token
};

struct TokenResponse {
    SecretText accessToken;
    // Seconds; -1 when the endpoint did not say.
    int64_t expiresIn = -1;
    std::string error;
    std::string errorDescription;
    std::string tokenType;
};

// Reads the body. kToken needs a non-empty string access_token.
TokenAnswer ReadTokenResponse(const std::string& body, TokenResponse& response);
