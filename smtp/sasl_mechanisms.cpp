#include "smtp/sasl_mechanisms.h"

#include <cstdint>
#include <cstring>

#include "mime/encoders.h"
#include "smtp/server_capabilities.h"

namespace {

// RFC 4954 4: the AUTH line, its CR LF included, within 512 octets.
constexpr size_t kAuthLineLimit = 512;

struct MechanismRule {
    const char* name;
    bool usesToken; // else the password
    std::unique_ptr<CSaslMechanism> (*make)(const std::string& user, const SecretText& secret);
};

template <typename Mechanism>
std::unique_ptr<CSaslMechanism> Make(const std::string& user, const SecretText& secret)
{
    return std::unique_ptr<CSaslMechanism>(new Mechanism(user, secret));
}

// In the order of preference: the hosted services' XOAUTH2 before the
// standard form of the same bearer token.
constexpr MechanismRule kMechanisms[] = {
    {"XOAUTH2", true, Make<CXoauth2Mechanism>},
    {"OAUTHBEARER", true, Make<COAuthBearerMechanism>},
    {"PLAIN", false, Make<CPlainMechanism>},
    {"LOGIN", false, Make<CLoginMechanism>},
};

bool Usable(const MechanismRule& rule, bool haveToken, bool havePassword)
{
    return rule.usesToken ? haveToken : havePassword;
}

} // namespace

bool CSaslMechanism::AnswerEmptyOnce(SecretText& answer)
{
    if (answeredEmpty_) return false;
    answeredEmpty_ = true;
    answer = SecretText();
    return true;
}

SecretText CPlainMechanism::Start()
{
    SecretText clear(user_.size() + password_.Size() + 2);
    clear.Text().push_back('\0');
    clear.Text().append(user_);
    clear.Text().push_back('\0');
    clear.Text().append(password_.Text());
    return Base64Secret(clear.Data(), clear.Size());
}

bool CPlainMechanism::Next(const std::string&, SecretText& answer) { return AnswerEmptyOnce(answer); }

// The draft's two questions ("Username:", "Password:") come in that order;
// their text is not read, as servers word them differently.
bool CLoginMechanism::Next(const std::string&, SecretText& answer)
{
    switch (answered_) {
    case 0: answer = Base64Secret(user_.data(), user_.size()); break;
    case 1: answer = Base64Secret(password_.Data(), password_.Size()); break;
    default: return AnswerEmptyOnce(answer);
    }
    ++answered_;
    return true;
}

SecretText CXoauth2Mechanism::Start()
{
    static const char kUser[] = "user=";
    static const char kBearer[] = "\x01"
                                  "auth=Bearer ";
    SecretText clear(user_.size() + token_.Size() + sizeof kUser + sizeof kBearer + 2);
    clear.Text().append(kUser);
    clear.Text().append(user_);
    clear.Text().append(kBearer);
    clear.Text().append(token_.Text());
    clear.Text().append("\x01\x01");
    return Base64Secret(clear.Data(), clear.Size());
}

// A challenge after the initial response is the server's error in JSON: the
// empty answer asks for its final reply.
bool CXoauth2Mechanism::Next(const std::string&, SecretText& answer) { return AnswerEmptyOnce(answer); }

SecretText COAuthBearerMechanism::Start()
{
    static const char kHeader[] = "n,a=";
    static const char kBearer[] = ",\x01"
                                  "auth=Bearer ";
    SecretText clear(user_.size() + token_.Size() + sizeof kHeader + sizeof kBearer + 2);
    clear.Text().append(kHeader);
    clear.Text().append(user_);
    clear.Text().append(kBearer);
    clear.Text().append(token_.Text());
    clear.Text().append("\x01\x01");
    return Base64Secret(clear.Data(), clear.Size());
}

// RFC 7628 3.2.3: the client answers the server's error with a lone ^A, and
// the server then sends its final reply.
bool COAuthBearerMechanism::Next(const std::string&, SecretText& answer)
{
    if (answeredError_) return false;
    answeredError_ = true;
    answer = Base64Secret("\x01", 1);
    return true;
}

std::unique_ptr<CSaslMechanism> ChooseMechanism(const ServerCapabilities& capabilities, const std::string& user,
                                                const SecretText& password, const SecretText& token)
{
    for (const MechanismRule& rule : kMechanisms) {
        if (Usable(rule, !token.Empty(), !password.Empty()) && capabilities.OffersAuth(rule.name))
            return rule.make(user, rule.usesToken ? token : password);
    }
    return nullptr;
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

bool FitsOnAuthLine(const char* mechanism, size_t responseSize)
{
    return std::strlen("AUTH ") + std::strlen(mechanism) + 1 + responseSize + 2 <= kAuthLineLimit;
}

SecretText AuthCommand(const char* mechanism, const SecretText& initialResponse)
{
    SecretText line(std::strlen(mechanism) + initialResponse.Size() + 8);
    line.Text().append("AUTH ");
    line.Text().append(mechanism);
    if (!initialResponse.Empty() && FitsOnAuthLine(mechanism, initialResponse.Size())) {
        line.Text().push_back(' ');
        line.Text().append(initialResponse.Text());
    }
    line.Text().append("\r\n");
    return line;
}
