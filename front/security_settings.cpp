#include "front/security_settings.h"

#include <algorithm>
#include <string_view>

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/intake.h"
#include "front/oauth_token.h"
#include "front/xp_context.h"
#include "platform/text.h"

namespace {

constexpr int32_t kImplicitTlsPort = 465;

struct LevelName {
    const char16_t* name;
    TlsLevel level;
};

constexpr LevelName kLevels[] = {
    {u"none", TlsLevel::kNone},
    {u"may", TlsLevel::kMay},
    {u"starttls", TlsLevel::kStartTls},
    {u"implicit", TlsLevel::kImplicit},
};

[[noreturn]] void Refuse(CXpParameter& context, uint32_t id, const char16_t* parameter)
{
    FailCall(context, id, {parameter});
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A control character would end the line a value goes out in, or start a
// field of its own: XOAUTH2 separates its fields with \x01.
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// White space as Unicode has it, beyond the controls: no host name holds any.
constexpr char16_t kWhiteSpace[] = u" \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
                                   u"\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";

bool IsControlOrSpace(char16_t c)
{
    return IsControl(c) || std::u16string_view(kWhiteSpace).find(c) != std::u16string_view::npos;
}

struct ValueRule {
    const char16_t* parameter;
    std::u16string SendMailArgs::*value;
    bool (*refused)(char16_t);
};

constexpr ValueRule kValueRules[] = {
    {u"@username", &SendMailArgs::username, IsControl},
    {u"@oauth_token", &SendMailArgs::oauthToken, IsControl},
    {u"@tls_name", &SendMailArgs::tlsName, IsControlOrSpace},
};

void RefuseUnsafeValues(CXpParameter& context, const SendMailArgs& args)
{
    for (const ValueRule& rule : kValueRules) {
        const std::u16string& value = args.*rule.value;
        if (std::any_of(value.begin(), value.end(), rule.refused))
            Refuse(context, kMsgSettingParameter, rule.parameter);
    }
}

TlsLevel Level(CXpParameter& context, const SendMailArgs& args, bool credentials)
{
    if (args.tls.empty()) return credentials ? TlsLevel::kStartTls : TlsLevel::kNone;
    for (const LevelName& entry : kLevels) {
        if (ParameterNameEquals(args.tls, entry.name)) return entry.level;
    }
    Refuse(context, kMsgSettingParameter, u"@tls");
}

} // namespace

void TakeSecuritySettings(CXpParameter& context, const SendMailArgs& args, SessionSecurity& security)
{
    bool credentials = !args.password.empty() || !args.oauthToken.empty() || AsksForToken(args);
    // A secret without a name to go with it, or a name without one, can only fail at the server.
    if (credentials && args.username.empty()) Refuse(context, kMsgParameterNotSpecified, u"@username");
    if (!credentials && !args.username.empty()) Refuse(context, kMsgParameterNotSpecified, u"@password");
    RefuseUnsafeValues(context, args);
    RequireTlsCaFile(context, args.tlsCaFile);
    security.level = Level(context, args, credentials);
    security.caFile = args.tlsCaFile;
    security.tlsName = args.tlsName;
    security.username = NarrowText(kCodePageUtf8, args.username);
    TakeSecret(args.password, security.password);
    TakeSecret(args.oauthToken, security.oauthToken);
}

// UTF-8 converted here, into room reserved up front (three bytes per unit at
// most), so that no converter's buffer keeps an uncleared copy of a secret. A
// lone surrogate becomes U+FFFD, as the system's conversion makes it.
void TakeSecret(const std::u16string& value, SecretText& secret)
{
    secret = SecretText(value.size() * 3 + 1);
    std::string& out = secret.Text();
    for (size_t i = 0; i < value.size(); ++i) {
        char32_t c = value[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (value[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
}

int32_t SessionPort(const SendMailArgs& args, const SessionSecurity& security)
{
    if (args.portGiven || security.level != TlsLevel::kImplicit) return args.port;
    return kImplicitTlsPort;
}
