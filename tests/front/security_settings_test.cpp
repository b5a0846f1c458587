// The secure session's settings as the send sequence takes them from the
// parameters: the @tls level and its default, the port for TLS from the first
// byte, the credentials as UTF-8, and the refusals.
#include "front/security_settings.h"

#include <gtest/gtest.h>

#include "front/call_end.h"
#include "front/intake.h"
#include "front/xp_context.h"
#include "platform/text.h"
#include "tests/support/ods_call.h"
#include "tests/support/temp_dir.h"

namespace {

// -1 when the settings were taken, else the code the call ended with.
int Take(OdsCall& call, SendMailArgs& args, SessionSecurity& security)
{
    CXpParameter context(call.Handle());
    try {
        RunIntake(context, args);
        TakeSecuritySettings(context, args, security);
        return -1;
    } catch (const CallEnd& end) {
        return end.code;
    }
}

struct LevelCase {
    const char* tls; // nullptr: not given
    bool credentials;
    TlsLevel level;
};

TEST(SecuritySettings, LevelsAndTheirDefault)
{
    const LevelCase cases[] = {
        {nullptr, false, TlsLevel::kNone},
        {nullptr, true, TlsLevel::kStartTls},
        {"none", false, TlsLevel::kNone},
        {"NONE", true, TlsLevel::kNone}, // the caller's choice stands; the session then refuses to send them
        {"may", false, TlsLevel::kMay},
        {"May", true, TlsLevel::kMay},
        {"starttls", false, TlsLevel::kStartTls},
        {"STARTTLS", false, TlsLevel::kStartTls},
        {"implicit", true, TlsLevel::kImplicit},
        {"Implicit", false, TlsLevel::kImplicit},
    };
    for (const LevelCase& c : cases) {
        OdsCall call;
        if (c.tls) call.Text("@tls", c.tls);
        if (c.credentials) call.Text("@username", "u").Text("@password", "p");
        SendMailArgs args;
        SessionSecurity security;
        EXPECT_EQ(Take(call, args, security), -1) << (c.tls ? c.tls : "(none)");
        EXPECT_EQ(security.level, c.level) << (c.tls ? c.tls : "(none)");
        EXPECT_EQ(security.UsesExtensions(), c.level != TlsLevel::kNone || c.credentials);
    }
}

TEST(SecuritySettings, RefusedValues)
{
    struct Refusal {
        std::vector<std::pair<const char*, const char*>> parameters;
        const char* message;
    };
    const Refusal cases[] = {
        {{{"@tls", "tls"}}, "Error: setting @tls parameter"},
        {{{"@tls", "ssl"}}, "Error: setting @tls parameter"},
        {{{"@tls", "starttls "}}, "Error: setting @tls parameter"},
        {{{"@tls", "s\xC5\xBF"
                   "arttls"}},
         "Error: setting @tls parameter"}, // no Unicode folding
        {{{"@tls", "off"}}, "Error: setting @tls parameter"},
        {{{"@password", "p"}}, "Error: parameter @username is not specified"},
        {{{"@oauth_token", "t"}}, "Error: parameter @username is not specified"},
        {{{"@username", "u"}}, "Error: parameter @password is not specified"},
        // A control character would start a field or a line of its own in what goes out.
        {{{"@username", "\x01"
                        "auth=Bearer X"},
          {"@oauth_token", "t"}},
         "Error: setting @username parameter"},
        {{{"@username", "u\x7F"}, {"@password", "p"}}, "Error: setting @username parameter"},
        {{{"@username", "u\x1F"}, {"@password", "p"}}, "Error: setting @username parameter"},
        {{{"@username", "u"}, {"@oauth_token", "t\r\nQUIT"}}, "Error: setting @oauth_token parameter"},
        {{{"@username", "u"}, {"@oauth_token", "\x01"}}, "Error: setting @oauth_token parameter"},
        {{{"@tls_name", "mail.example.test\r\nRSET"}}, "Error: setting @tls_name parameter"},
        {{{"@tls_name", "mail.example.test "}}, "Error: setting @tls_name parameter"},
        {{{"@tls_name", "mail\texample.test"}}, "Error: setting @tls_name parameter"},
        {{{"@tls_name", "mail\xC2\xA0"
                        "example.test"}},
         "Error: setting @tls_name parameter"}, // U+00A0
        {{{"@tls_name", "mail\xE3\x80\x80"
                        "example.test"}},
         "Error: setting @tls_name parameter"}, // U+3000
    };
    for (const Refusal& c : cases) {
        OdsCall call;
        call.Property(36, "65001");
        for (const auto& parameter : c.parameters) call.Text(parameter.first, parameter.second);
        SendMailArgs args;
        SessionSecurity security;
        EXPECT_EQ(Take(call, args, security), 1) << c.parameters[0].second;
        ASSERT_EQ(call.Texts().size(), 1u);
        EXPECT_EQ(call.Texts()[0], c.message);
    }
}

TEST(SecuritySettings, PrintableValuesWithSpacesWhereTheyMayHoldThem)
{
    // A user name may hold a space, a token any printable byte, a host name letters beyond ASCII.
    OdsCall call;
    call.Property(36, "65001");
    call.Text("@username", "Jane Doe")
        .Text("@oauth_token", "ya29.a~b/c+d=")
        .Text("@tls_name", "m\xC3\xA4il.example.test");
    SendMailArgs args;
    SessionSecurity security;
    ASSERT_EQ(Take(call, args, security), -1);
    EXPECT_EQ(security.username, "Jane Doe");
    EXPECT_EQ(security.tlsName, u"m\u00E4il.example.test");
}

TEST(SecuritySettings, ImplicitTlsGoesTo465OnlyWithoutAPort)
{
    struct PortCase {
        const char* tls;
        int port; // 0: not given
        int32_t expected;
    };
    const PortCase cases[] = {
        {"implicit", 0, 465}, {"implicit", 2465, 2465}, {"implicit", 25, 25},
        {"starttls", 0, 25},  {"may", 0, 25},           {"none", 587, 587},
    };
    for (const PortCase& c : cases) {
        OdsCall call;
        call.Text("@tls", c.tls);
        if (c.port) call.Int("@port", c.port);
        SendMailArgs args;
        SessionSecurity security;
        ASSERT_EQ(Take(call, args, security), -1);
        EXPECT_EQ(SessionPort(args, security), c.expected) << c.tls << " " << c.port;
    }
}

TEST(SecuritySettings, CredentialsGoOutAsUtf8)
{
    OdsCall call;
    // U+00E9, U+20AC and U+1F600 (a surrogate pair); a lone surrogate becomes U+FFFD.
    call.Raw("@username", 231, Utf16Bytes(u"j\u00E9"));
    call.Raw("@password", 231, Utf16Bytes(u"\u20AC\U0001F600"));
    call.Raw("@oauth_token", 231, Utf16Bytes(std::u16string(u"a") + char16_t(0xD800) + u"b"));
    // The CA file is checked when it is taken: it must exist.
    TempDir dir;
    const std::string caFile = dir.Write("ca.pem", "");
    call.Text("@tls_name", "mail.example.com").Text("@tls_cafile", caFile.c_str());
    SendMailArgs args;
    SessionSecurity security;
    ASSERT_EQ(Take(call, args, security), -1);
    EXPECT_EQ(security.username, "j\xC3\xA9");
    EXPECT_EQ(security.password.Text(), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(security.oauthToken.Text(), "a\xEF\xBF\xBD"
                                          "b");
    EXPECT_EQ(security.tlsName, u"mail.example.com");
    EXPECT_EQ(security.caFile, WidenText(kCodePageUtf8, caFile));
    EXPECT_TRUE(security.RequiresTls());
}

} // namespace
