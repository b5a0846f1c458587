// The AUTH mechanism chosen from the server's list, and the responses: the
// figures are RFC 4616's PLAIN example, the XOAUTH2 example of the protocol's
// own description, and LOGIN's base64 of each value.
#include "smtp/sasl_responses.h"

#include <gtest/gtest.h>

#include "smtp/server_capabilities.h"

namespace {

SecretText Secret(const std::string& text)
{
    SecretText secret(text.size() + 1);
    secret.Text() = text;
    return secret;
}

struct ChoiceCase {
    const char* offered; // the AUTH line's mechanisms
    bool token;
    bool password;
    AuthMechanism chosen;
};

TEST(AuthMechanism, XOAuth2ThenPlainThenLogin)
{
    const ChoiceCase cases[] = {
        {"LOGIN PLAIN XOAUTH2", true, false, AuthMechanism::kXoauth2},
        {"LOGIN PLAIN XOAUTH2", false, true, AuthMechanism::kPlain},
        {"LOGIN PLAIN XOAUTH2", true, true, AuthMechanism::kXoauth2},
        {"LOGIN PLAIN", true, true, AuthMechanism::kPlain},  // a password given too goes where the token cannot
        {"LOGIN PLAIN", true, false, AuthMechanism::kNone},  // a token alone needs XOAUTH2
        {"LOGIN", false, true, AuthMechanism::kLogin},
        {"XOAUTH2", false, true, AuthMechanism::kNone},
        {"CRAM-MD5 DIGEST-MD5", false, true, AuthMechanism::kNone},
        {"", false, true, AuthMechanism::kNone},
    };
    for (const ChoiceCase& c : cases) {
        ServerCapabilities capabilities = ParseEhloReply((std::string("250-x\r\n250 AUTH ") + c.offered + "\r\n").c_str());
        EXPECT_EQ(ChooseAuthMechanism(capabilities, c.token, c.password), c.chosen) << c.offered;
    }
    EXPECT_EQ(UsableAuthMechanisms(true, false), "XOAUTH2");
    EXPECT_EQ(UsableAuthMechanisms(false, true), "PLAIN LOGIN");
    EXPECT_EQ(UsableAuthMechanisms(true, true), "XOAUTH2 PLAIN LOGIN");
}

TEST(SaslResponse, Figures)
{
    // RFC 4616 4: "\0tim\0tanstaaftanstaaf".
    EXPECT_EQ(PlainResponse("tim", Secret("tanstaaftanstaaf")).Text(), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    EXPECT_EQ(Xoauth2Response("someuser@example.com", Secret("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")).Text(),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRH"
              "RXVZMjl0Q2cBAQ==");
    EXPECT_EQ(Base64Secret("Username:", 9).Text(), "VXNlcm5hbWU6");
    EXPECT_EQ(Base64Secret("Password:", 9).Text(), "UGFzc3dvcmQ6");
    EXPECT_EQ(Base64Secret("", 0).Text(), "");
    // UTF-8 bytes go as they are: "\0j\xC3\xA9\0\xE2\x82\xAC".
    EXPECT_EQ(PlainResponse("j\xC3\xA9", Secret("\xE2\x82\xAC")).Text(), "AGrDqQDigqw=");
}

TEST(AuthCommand, InitialResponseOnlyWithin512Octets)
{
    EXPECT_EQ(AuthCommand(AuthMechanism::kPlain, Secret("AHRpbQB0YW5zdGFhZnRhbnN0YWFm")).Text(),
              "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n");
    EXPECT_EQ(AuthCommand(AuthMechanism::kLogin, SecretText()).Text(), "AUTH LOGIN\r\n");
    // "AUTH XOAUTH2 " is 13 octets and CR LF 2: 497 octets of response fill the line exactly.
    EXPECT_TRUE(FitsOnAuthLine(AuthMechanism::kXoauth2, 497));
    EXPECT_FALSE(FitsOnAuthLine(AuthMechanism::kXoauth2, 498));
    std::string fits(497, 'A');
    EXPECT_EQ(AuthCommand(AuthMechanism::kXoauth2, Secret(fits)).Text(), "AUTH XOAUTH2 " + fits + "\r\n");
    EXPECT_EQ(AuthCommand(AuthMechanism::kXoauth2, Secret(fits + "A")).Text(), "AUTH XOAUTH2\r\n");
}

} // namespace
