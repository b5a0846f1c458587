#include "oauth/jwt_assertion.h"

#include "oauth/base64_text.h"

void AppendJsonString(const std::string& value, std::string& out)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            out += "\\u00";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void JsonObject::AppendName(const char* name)
{
    text_.push_back(text_.empty() ? '{' : ',');
    AppendJsonString(name, text_);
    text_.push_back(':');
}

JsonObject& JsonObject::Add(const char* name, const std::string& value)
{
    AppendName(name);
    AppendJsonString(value, text_);
    return *this;
}

JsonObject& JsonObject::Add(const char* name, int64_t value)
{
    AppendName(name);
    text_ += std::to_string(value);
    return *this;
}

bool SignJwt(const JsonObject& header, const JsonObject& claims, RsaSigningKey& key, SecretText& token)
{
    std::string headerText = header.Text();
    std::string claimsText = claims.Text();
    std::string signingInput;
    AppendBase64Url(headerText, signingInput);
    signingInput.push_back('.');
    AppendBase64Url(claimsText, signingInput);
    std::string signature;
    if (!key.SignSha256(signingInput.data(), signingInput.size(), signature)) return false;
    token = SecretText(signingInput.size() + 1 + (signature.size() * 4 + 2) / 3 + 4);
    token.Text() = signingInput;
    token.Text().push_back('.');
    AppendBase64Url(signature, token.Text());
    return true;
}
