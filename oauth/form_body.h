// The body of a token request: application/x-www-form-urlencoded, as RFC 6749
// appendix B asks. Letters, digits and "*-._" stay as they are, a space
// becomes "+", every other byte "%XX" with upper-case hex digits. The body
// holds the secrets of the request, so it is built in a SecretText whose room
// is reserved up front for the worst case of every field.
#pragma once

#include <string>

#include "smtp/secret_text.h"

class FormBody {
public:
    // Room for fields whose names and values together are at most `bytes` long.
    explicit FormBody(size_t bytes) : text_(bytes * 3 + 64) {}

    // Appends name=value, joined to what came before by "&".
    void Add(const char* name, const std::string& value);

    const SecretText& Text() const { return text_; }

private:
    void AppendEncoded(const char* data, size_t size);

    SecretText text_;
};
