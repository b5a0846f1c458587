#include "smtp/sasl_responses.h"

#include <cstdint>
#include <cstring>

#include "mime/encoders.h"
#include "smtp/server_capabilities.h"

namespace {

// RFC 4954 4: the AUTH line, its CR LF included, within 512 octets.
constexpr size_t kAuthLineLimit = 512;

struct MechanismRule {
    AuthMechanism mechanism;
    const char* name;
    bool usesToken; // else the password
};

// In the order of preference.
constexpr MechanismRule kMechanisms[] = {
    {AuthMechanism::kXoauth2, "XOAUTH2", true},
    {AuthMechanism::kPlain, "PLAIN", false},
    {AuthMechanism::kLogin, "LOGIN", false},
};

bool Usable(const MechanismRule& rule, bool haveToken, bool havePassword)
{
    return rule.usesToken ? haveToken : havePassword;
}

} // namespace

const char* AuthMechanismName(AuthMechanism mechanism)
{
    for (const MechanismRule& rule : kMechanisms) {
        if (rule.mechanism == mechanism) return rule.name;
    }
    return "";
}

AuthMechanism ChooseAuthMechanism(const ServerCapabilities& capabilities, bool haveToken, bool havePassword)
{
    for (const MechanismRule& rule : kMechanisms) {
        if (Usable(rule, haveToken, havePassword) && capabilities.OffersAuth(rule.name)) return rule.mechanism;
    }
    return AuthMechanism::kNone;
}

std::string UsableAuthMechanisms(bool haveToken, bool havePassword)
{
    std::string list;
    for (const MechanismRule& rule : kMechanisms) {
        if (!Usable(rule, haveToken, havePassword)) continue;
        if (!list.empty()) list += ' ';
        list += rule.name;
    }
    return list;
}

SecretText Base64Secret(const char* data, size_t size)
{
    int32_t length = static_cast<int32_t>(size);
    SecretText encoded(static_cast<size_t>(Base64EncodedSize(length, Base64NoLineBreaks)) + 1);
    encoded.Text().resize(encoded.Text().capacity());
    int32_t written = 0;
    EncodeBase64(reinterpret_cast<const uint8_t*>(data), length, &encoded.Text()[0], &written, Base64NoLineBreaks);
    encoded.Text().resize(static_cast<size_t>(written));
    return encoded;
}

SecretText PlainResponse(const std::string& user, const SecretText& password)
{
    SecretText clear(user.size() + password.Size() + 2);
    clear.Text().push_back('\0');
    clear.Text().append(user);
    clear.Text().push_back('\0');
    clear.Text().append(password.Text());
    return Base64Secret(clear.Data(), clear.Size());
}

SecretText Xoauth2Response(const std::string& user, const SecretText& token)
{
    static const char kUser[] = "user=";
    static const char kBearer[] = "\x01" "auth=Bearer ";
    SecretText clear(user.size() + token.Size() + sizeof kUser + sizeof kBearer + 2);
    clear.Text().append(kUser);
    clear.Text().append(user);
    clear.Text().append(kBearer);
    clear.Text().append(token.Text());
    clear.Text().append("\x01\x01");
    return Base64Secret(clear.Data(), clear.Size());
}

bool FitsOnAuthLine(AuthMechanism mechanism, size_t responseSize)
{
    return std::strlen("AUTH ") + std::strlen(AuthMechanismName(mechanism)) + 1 + responseSize + 2 <= kAuthLineLimit;
}

SecretText AuthCommand(AuthMechanism mechanism, const SecretText& initialResponse)
{
    const char* name = AuthMechanismName(mechanism);
    SecretText line(std::strlen(name) + initialResponse.Size() + 8);
    line.Text().append("AUTH ");
    line.Text().append(name);
    if (!initialResponse.Empty() && FitsOnAuthLine(mechanism, initialResponse.Size())) {
        line.Text().push_back(' ');
        line.Text().append(initialResponse.Text());
    }
    line.Text().append("\r\n");
    return line;
}
