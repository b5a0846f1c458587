// Which grant the settings ask for, which parts each lacks, and the exact
// form of the grants that sign nothing (RFC 6749 4.4.2 and 6). The signed
// grants are checked by the token endpoint of the tests (token_endpoint.py).
#include "oauth/token_grant.h"

#include <gtest/gtest.h>

namespace {

void SetSecret(SecretText& secret, const std::string& value)
{
    secret = SecretText(value.size());
    secret.Text() = value;
}

OAuthSettings Settings(const char* secret, const char* refresh, bool keyFile)
{
    OAuthSettings settings;
    settings.tokenUrl = "https://login.example/t";
    settings.clientId = "app id";
    settings.scope = "https://outlook.office365.com/.default";
    settings.username = "mailer@example.test";
    SetSecret(settings.clientSecret, secret);
    SetSecret(settings.refreshToken, refresh);
    settings.hasKeyFile = keyFile;
    return settings;
}

TEST(TokenGrant, ARefreshTokenWinsOverAKeyFileAndAKeyFileOverASecret)
{
    const struct {
        const char* secret;
        const char* refresh;
        bool keyFile;
        bool certificate;
        GrantKind grant;
    } cases[] = {
        {"", "", false, false, GrantKind::kNone},           {"s", "", false, false, GrantKind::kClientSecret},
        {"s", "r", true, true, GrantKind::kRefreshToken},   {"", "r", false, false, GrantKind::kRefreshToken},
        {"s", "", true, true, GrantKind::kClientAssertion}, {"", "", true, false, GrantKind::kServiceAccount},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseGrant(Settings(c.secret, c.refresh, c.keyFile), c.certificate), c.grant)
            << c.secret << "/" << c.refresh << "/" << c.keyFile;
}

TEST(TokenGrant, ThePartsEachGrantNeeds)
{
    const struct {
        GrantKind grant;
        const char* cleared; // the part left empty
        unsigned missing;
    } cases[] = {
        {GrantKind::kRefreshToken, "scope", 0},
        {GrantKind::kRefreshToken, "username", 0},
        {GrantKind::kRefreshToken, "clientId", kPartClientId},
        {GrantKind::kClientSecret, "scope", kPartScope},
        {GrantKind::kClientSecret, "tokenUrl", kPartTokenUrl},
        {GrantKind::kClientSecret, "username", 0},
        {GrantKind::kClientAssertion, "scope", kPartScope},
        {GrantKind::kServiceAccount, "username", kPartUsername},
        {GrantKind::kServiceAccount, "scope", kPartScope},
        {GrantKind::kServiceAccount, "clientId", kPartClientId},
    };
    for (const auto& c : cases) {
        OAuthSettings settings = Settings("s", "", false);
        std::string part = c.cleared;
        if (part == "scope") settings.scope.clear();
        if (part == "username") settings.username.clear();
        if (part == "clientId") settings.clientId.clear();
        if (part == "tokenUrl") settings.tokenUrl.clear();
        EXPECT_EQ(MissingParts(settings, c.grant), c.missing) << GrantName(c.grant) << " without " << part;
    }
}

TEST(TokenGrant, TheFormsThatSignNothing)
{
    const struct {
        const char* secret;
        const char* refresh;
        bool scope;
        const char* form;
    } cases[] = {
        {"p@ss/w+rd", "", true,
         "grant_type=client_credentials&client_id=app+id&client_secret=p%40ss%2Fw%2Brd"
         "&scope=https%3A%2F%2Foutlook.office365.com%2F.default"},
        {"", "1//0refresh", false, "grant_type=refresh_token&refresh_token=1%2F%2F0refresh&client_id=app+id"},
        {"sec", "tGzv3JOkF0XG5Qx2TlKWIA", true,
         "grant_type=refresh_token&refresh_token=tGzv3JOkF0XG5Qx2TlKWIA&client_id=app+id&client_secret=sec"
         "&scope=https%3A%2F%2Foutlook.office365.com%2F.default"},
    };
    for (const auto& c : cases) {
        OAuthSettings settings = Settings(c.secret, c.refresh, false);
        if (!c.scope) settings.scope.clear();
        SecretText body;
        ASSERT_TRUE(BuildTokenForm(settings, ChooseGrant(settings, false), nullptr, 0, body));
        EXPECT_EQ(body.Text(), c.form);
    }
    // A grant that signs cannot be made without its key.
    OAuthSettings settings = Settings("", "", true);
    SecretText body;
    EXPECT_FALSE(BuildTokenForm(settings, GrantKind::kServiceAccount, nullptr, 0, body));
}

} // namespace
