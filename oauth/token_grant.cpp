#include "oauth/token_grant.h"

#include "oauth/base64_text.h"
#include "oauth/form_body.h"
#include "oauth/jwt_assertion.h"

namespace {

const char kJwtBearerGrant[] = "urn:ietf:params:oauth:grant-type:jwt-bearer";
const char kJwtBearerClient[] = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer";

struct GrantRow {
    GrantKind grant;
    const char* name;
    unsigned needs;
};

constexpr GrantRow kGrants[] = {
    {GrantKind::kNone, "none", kPartTokenUrl},
    {GrantKind::kRefreshToken, "refresh_token", kPartTokenUrl | kPartClientId},
    {GrantKind::kClientSecret, "client_credentials", kPartTokenUrl | kPartClientId | kPartScope},
    {GrantKind::kClientAssertion, "client_assertion", kPartTokenUrl | kPartClientId | kPartScope},
    {GrantKind::kServiceAccount, "jwt_bearer", kPartTokenUrl | kPartClientId | kPartScope | kPartUsername},
};

const GrantRow& Row(GrantKind grant)
{
    for (const GrantRow& row : kGrants)
        if (row.grant == grant) return row;
    return kGrants[0];
}

// A random identifier for the assertion: 16 bytes, 128 bits, so that the
// endpoint can refuse a replay.
bool RandomIdentifier(std::string& id)
{
    uint8_t bytes[16];
    if (!RandomBytes(bytes, sizeof bytes)) return false;
    AppendBase64Url(bytes, sizeof bytes, id);
    return true;
}

bool SignClientAssertion(const OAuthSettings& settings, SigningKey& key, int64_t now, SecretText& assertion)
{
    std::string id;
    if (!RandomIdentifier(id)) return false;
    JsonObject header;
    header.Add("alg", std::string("RS256")).Add("typ", std::string("JWT")).Add("x5t#S256", key.Thumbprint());
    JsonObject claims;
    claims.Add("aud", settings.tokenUrl)
        .Add("iss", settings.clientId)
        .Add("sub", settings.clientId)
        .Add("jti", id)
        .Add("iat", now)
        .Add("nbf", now)
        .Add("exp", now + kClientAssertionLifetime);
    return SignJwt(header, claims, key.key, assertion);
}

bool SignServiceAssertion(const OAuthSettings& settings, SigningKey& key, int64_t now, SecretText& assertion)
{
    JsonObject header;
    header.Add("alg", std::string("RS256")).Add("typ", std::string("JWT"));
    JsonObject claims;
    claims.Add("iss", settings.clientId)
        .Add("sub", settings.username)
        .Add("scope", settings.scope)
        .Add("aud", settings.tokenUrl)
        .Add("iat", now)
        .Add("exp", now + kServiceAccountLifetime);
    return SignJwt(header, claims, key.key, assertion);
}

size_t FieldRoom(const OAuthSettings& settings, size_t assertion)
{
    return settings.clientId.size() + settings.scope.size() + settings.clientSecret.Size() +
           settings.refreshToken.Size() + assertion + 256;
}

} // namespace

GrantKind ChooseGrant(const OAuthSettings& settings, bool withCertificate)
{
    if (!settings.refreshToken.Empty()) return GrantKind::kRefreshToken;
    if (settings.hasKeyFile) return withCertificate ? GrantKind::kClientAssertion : GrantKind::kServiceAccount;
    if (!settings.clientSecret.Empty()) return GrantKind::kClientSecret;
    return GrantKind::kNone;
}

unsigned MissingParts(const OAuthSettings& settings, GrantKind grant)
{
    const std::string* parts[] = {&settings.tokenUrl, &settings.clientId, &settings.scope, &settings.username};
    const unsigned bits[] = {kPartTokenUrl, kPartClientId, kPartScope, kPartUsername};
    unsigned missing = 0;
    for (size_t i = 0; i < 4; ++i)
        if ((Row(grant).needs & bits[i]) && parts[i]->empty()) missing |= bits[i];
    return missing;
}

const char* GrantName(GrantKind grant) { return Row(grant).name; }

bool BuildTokenForm(const OAuthSettings& settings, GrantKind grant, SigningKey* key, int64_t now, SecretText& body)
{
    SecretText assertion;
    if (grant == GrantKind::kClientAssertion && !(key && SignClientAssertion(settings, *key, now, assertion)))
        return false;
    if (grant == GrantKind::kServiceAccount && !(key && SignServiceAssertion(settings, *key, now, assertion)))
        return false;
    FormBody form(FieldRoom(settings, assertion.Size()));
    switch (grant) {
    case GrantKind::kNone: return false;
    case GrantKind::kRefreshToken:
        form.Add("grant_type", "refresh_token");
        form.Add("refresh_token", settings.refreshToken.Text());
        form.Add("client_id", settings.clientId);
        if (!settings.clientSecret.Empty()) form.Add("client_secret", settings.clientSecret.Text());
        if (!settings.scope.empty()) form.Add("scope", settings.scope);
        break;
    case GrantKind::kClientSecret:
        form.Add("grant_type", "client_credentials");
        form.Add("client_id", settings.clientId);
        form.Add("client_secret", settings.clientSecret.Text());
        form.Add("scope", settings.scope);
        break;
    case GrantKind::kClientAssertion:
        form.Add("grant_type", "client_credentials");
        form.Add("client_id", settings.clientId);
        form.Add("client_assertion_type", kJwtBearerClient);
        form.Add("client_assertion", assertion.Text());
        form.Add("scope", settings.scope);
        break;
    case GrantKind::kServiceAccount:
        form.Add("grant_type", kJwtBearerGrant);
        form.Add("assertion", assertion.Text());
        break;
    }
    body = SecretText(form.Text().Size());
    body.Text() = form.Text().Text();
    return true;
}
