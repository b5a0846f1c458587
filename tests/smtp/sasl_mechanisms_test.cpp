// The AUTH mechanism chosen from the server's list, and each mechanism's
// driver: its initial response, its answers to challenges, the empty answer to
// a server's error challenge and the end after it. The figures are RFC 4616's
// PLAIN example, the XOAUTH2 example of the protocol's own description
// (base64 of "user=" user ^A "auth=Bearer " token ^A ^A), and LOGIN's base64
// of each value.
#include "smtp/sasl_mechanisms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    const char* chosen; // null: none
};

TEST(ChooseMechanism, XOAuth2ThenPlainThenLogin)
{
    const ChoiceCase cases[] = {
        {"LOGIN PLAIN XOAUTH2", true, false, "XOAUTH2"},
        {"LOGIN PLAIN XOAUTH2", false, true, "PLAIN"},
        {"LOGIN PLAIN XOAUTH2", true, true, "XOAUTH2"},
        {"OAUTHBEARER XOAUTH2", true, false, "XOAUTH2"},   // XOAUTH2 first when both are offered
        {"PLAIN OAUTHBEARER", true, false, "OAUTHBEARER"}, // the standard form when XOAUTH2 is not
        {"OAUTHBEARER", false, true, nullptr},
        {"LOGIN PLAIN", true, true, "PLAIN"},  // a password given too goes where the token cannot
        {"LOGIN PLAIN", true, false, nullptr}, // a token alone needs XOAUTH2 or OAUTHBEARER
        {"LOGIN", false, true, "LOGIN"},
        {"login", false, true, "LOGIN"},
        {"XOAUTH2", false, true, nullptr},
        {"CRAM-MD5 DIGEST-MD5", false, true, nullptr},
        {"", false, true, nullptr},
    };
    const std::string user = "u";
    for (const ChoiceCase& c : cases) {
        ServerCapabilities capabilities =
            ParseEhloReply((std::string("250-x\r\n250 AUTH ") + c.offered + "\r\n").c_str());
        SecretText password = Secret(c.password ? "p" : "");
        SecretText token = Secret(c.token ? "t" : "");
        std::unique_ptr<CSaslMechanism> chosen = ChooseMechanism(capabilities, user, password, token);
        if (!c.chosen) {
            EXPECT_EQ(chosen, nullptr) << c.offered;
        } else {
            ASSERT_NE(chosen, nullptr) << c.offered;
            EXPECT_STREQ(chosen->Name(), c.chosen) << c.offered;
        }
    }
    EXPECT_EQ(UsableAuthMechanisms(true, false), "XOAUTH2 OAUTHBEARER");
    EXPECT_EQ(UsableAuthMechanisms(false, true), "PLAIN LOGIN");
    EXPECT_EQ(UsableAuthMechanisms(true, true), "XOAUTH2 OAUTHBEARER PLAIN LOGIN");
}

// What a driver says from its start to its end: the initial response, then
// the answer to each challenge in turn; `answers` runs out where Next says no
// more (the challenge that gets no answer is the last one given).
struct DriverCase {
    const char* label;
    std::string initial;
    std::vector<std::string> challenges;
    std::vector<std::string> answers;
};

void PlayDriver(CSaslMechanism& mechanism, const DriverCase& c)
{
    EXPECT_EQ(mechanism.Start().Text(), c.initial) << c.label;
    for (size_t i = 0; i < c.challenges.size(); ++i) {
        SecretText answer = Secret("left over");
        bool answered = mechanism.Next(c.challenges[i], answer);
        if (i < c.answers.size()) {
            ASSERT_TRUE(answered) << c.label << " challenge " << i;
            EXPECT_EQ(answer.Text(), c.answers[i]) << c.label << " challenge " << i;
        } else {
            EXPECT_FALSE(answered) << c.label << " challenge " << i;
        }
    }
}

TEST(PlainMechanism, TheInitialResponseThenOneEmptyAnswer)
{
    const std::string user = "tim";
    SecretText password = Secret("tanstaaftanstaaf");
    // RFC 4616 4: "\0tim\0tanstaaftanstaaf".
    const DriverCase cases[] = {
        {"initial only", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm", {}, {}},
        // A server that challenges after the response gets an empty line once, then nothing.
        {"challenged for ever", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm", {"", "", ""}, {""}},
    };
    for (const DriverCase& c : cases) {
        CPlainMechanism plain(user, password);
        PlayDriver(plain, c);
    }
    // UTF-8 bytes go as they are: "\0j\xC3\xA9\0\xE2\x82\xAC".
    const std::string utf8User = "j\xC3\xA9";
    SecretText euro = Secret("\xE2\x82\xAC");
    CPlainMechanism utf8(utf8User, euro);
    PlayDriver(utf8, {"UTF-8", "AGrDqQDigqw=", {}, {}});
}

TEST(LoginMechanism, UserThenPasswordWhateverTheQuestionsSay)
{
    const std::string user = "tim";
    SecretText password = Secret("tanstaaftanstaaf");
    // "tim" is dGlt, "tanstaaftanstaaf" dGFuc3RhYWZ0YW5zdGFhZg==.
    const DriverCase cases[] = {
        // "Username:" and "Password:" in base64, as the draft's servers ask.
        {"the draft's questions", "", {"VXNlcm5hbWU6", "UGFzc3dvcmQ6"}, {"dGlt", "dGFuc3RhYWZ0YW5zdGFhZg=="}},
        {"other words", "", {"VXNlcg==", "UGFzcw=="}, {"dGlt", "dGFuc3RhYWZ0YW5zdGFhZg=="}},
        {"challenged for ever", "", {"VXNlcm5hbWU6", "UGFzc3dvcmQ6", "", ""}, {"dGlt", "dGFuc3RhYWZ0YW5zdGFhZg==", ""}},
    };
    for (const DriverCase& c : cases) {
        CLoginMechanism login(user, password);
        PlayDriver(login, c);
    }
}

TEST(Xoauth2Mechanism, TheInitialResponseThenTheEmptyAnswerToTheError)
{
    const std::string user = "someuser@example.com";
    SecretText token = Secret("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg");
    const std::string initial =
        "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRH"
        "RXVZMjl0Q2cBAQ==";
    // The error as the hosted services send it: base64 of
    // {"status":"401","schemes":"Bearer","scope":"https://mail.google.com/"}.
    const std::string error =
        "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==";
    const DriverCase cases[] = {
        {"accepted at once", initial, {}, {}},
        {"the error exchange", initial, {error}, {""}},
        {"challenged for ever", initial, {error, error, error}, {""}},
    };
    for (const DriverCase& c : cases) {
        CXoauth2Mechanism xoauth2(user, token);
        PlayDriver(xoauth2, c);
    }
}

TEST(OAuthBearerMechanism, TheGs2HeaderAndTheTokenThenCtrlAToTheError)
{
    // RFC 7628 4.1's user and token, without the optional host and port:
    // "n,a=user@example.com,^Aauth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==^A^A".
    const std::string user = "user@example.com";
    SecretText token = Secret("vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==");
    const std::string initial =
        "bixhPXVzZXJAZXhhbXBsZS5jb20sAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB";
    // RFC 7628 3.2.3: the error challenge gets a lone ^A ("AQ=="), then nothing more.
    const std::string error = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=";
    COAuthBearerMechanism bearer(user, token);
    PlayDriver(bearer, {"error then final reply", initial, {error, error}, {"AQ=="}});
}

TEST(SaslMechanism, Base64OfOneValue)
{
    EXPECT_EQ(Base64Secret("Username:", 9).Text(), "VXNlcm5hbWU6");
    EXPECT_EQ(Base64Secret("Password:", 9).Text(), "UGFzc3dvcmQ6");
    EXPECT_EQ(Base64Secret("", 0).Text(), "");
}

// Each answer is handed over once and moved out: the driver keeps no copy of
// a secret between challenges, and an answer that was taken leaves nothing
// behind in the SecretText it came from.
TEST(SaslMechanism, AnAnswerIsHandedOverAndNotKept)
{
    const std::string user = "tim";
    SecretText password = Secret("tanstaaftanstaaf");
    CLoginMechanism login(user, password);
    SecretText first;
    ASSERT_TRUE(login.Next("VXNlcm5hbWU6", first));
    SecretText taken = std::move(first);
    EXPECT_TRUE(first.Empty());
    EXPECT_EQ(taken.Text(), "dGlt");
    SecretText second;
    ASSERT_TRUE(login.Next("UGFzc3dvcmQ6", second));
    EXPECT_EQ(second.Text(), "dGFuc3RhYWZ0YW5zdGFhZg==");
    SecretText third = Secret("stale");
    ASSERT_TRUE(login.Next("", third));
    EXPECT_EQ(third.Text(), ""); // the empty answer replaces what the buffer held
    // The password the driver reads stays the caller's, unchanged.
    EXPECT_EQ(password.Text(), "tanstaaftanstaaf");
}

TEST(AuthCommand, InitialResponseOnlyWithin512Octets)
{
    EXPECT_EQ(AuthCommand("PLAIN", Secret("AHRpbQB0YW5zdGFhZnRhbnN0YWFm")).Text(),
              "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n");
    EXPECT_EQ(AuthCommand("LOGIN", SecretText()).Text(), "AUTH LOGIN\r\n");
    // "AUTH XOAUTH2 " is 13 octets and CR LF 2: 497 octets of response fill the line exactly.
    EXPECT_TRUE(FitsOnAuthLine("XOAUTH2", 497));
    EXPECT_FALSE(FitsOnAuthLine("XOAUTH2", 498));
    std::string fits(497, 'A');
    EXPECT_EQ(AuthCommand("XOAUTH2", Secret(fits)).Text(), "AUTH XOAUTH2 " + fits + "\r\n");
    EXPECT_EQ(AuthCommand("XOAUTH2", Secret(fits + "A")).Text(), "AUTH XOAUTH2\r\n");
}

} // namespace
