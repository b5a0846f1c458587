#include "front/oauth_token.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/message_file.h"
#include "front/security_settings.h"
#include "front/session_failure.h"
#include "front/xp_context.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

// A key file of a few KiB; anything this large is no key file.
constexpr uint32_t kKeyFileLimit = 64 * 1024;

const char16_t kKeyFileParameter[] = u"@oauth_key_file";

std::u16string Utf16(const std::string& text) { return WidenText(kCodePageUtf8, text); }

struct PartName {
    unsigned part;
    const char16_t* parameter;
};

constexpr PartName kPartNames[] = {
    {kPartTokenUrl, u"@oauth_token_url"},
    {kPartClientId, u"@oauth_client_id"},
    {kPartScope, u"@oauth_scope"},
    {kPartUsername, u"@username"},
};

struct KeyProblemText {
    KeyFileProblem problem;
    const char16_t* text;
};

constexpr KeyProblemText kKeyProblems[] = {
    {KeyFileProblem::kNoPrivateKey, u"it holds no PEM private key"},
    {KeyFileProblem::kEncrypted, u"the private key is encrypted"},
    {KeyFileProblem::kWrongType, u"the private key is not an RSA key"},
    {KeyFileProblem::kTooShort, u"the RSA key is shorter than 2048 bits"},
    {KeyFileProblem::kBadCertificate, u"its certificate cannot be read"},
};

struct HttpCause {
    HttpFailure failure;
    const char16_t* text;
};

// Why the exchange with the endpoint ended without a response.
constexpr HttpCause kHttpCauses[] = {
    {HttpFailure::kLookup, u"the name was not found"},
    {HttpFailure::kConnect, u"the connection failed"},
    {HttpFailure::kTimedOut, u"no answer within the time-out"},
    {HttpFailure::kProxyBroken, u"the proxy's answer to CONNECT is not HTTP"},
    {HttpFailure::kClosed, u"the endpoint closed the connection before its response was complete"},
    {HttpFailure::kTooLarge, u"the response is larger than 64 KiB"},
    {HttpFailure::kMalformed, u"the response is not HTTP"},
    {HttpFailure::kTransfer, u"the connection failed"},
};

struct TokenCause {
    TokenFailure failure;
    const char16_t* text;
};

constexpr TokenCause kTokenCauses[] = {
    {TokenFailure::kNotJson, u"the response is not JSON"},
    {TokenFailure::kNoToken, u"the response holds no access_token"},
    {TokenFailure::kSigning, u"the assertion could not be signed"},
    {TokenFailure::kBusy, u"no answer within the time-out"},
};

bool Given(const std::u16string& value) { return !value.empty(); }

[[noreturn]] void RefuseKeyFile(CXpParameter& context, const std::u16string& path, const char16_t* why)
{
    FailCall(context, kMsgKeyFileUnusable, {path, why});
}

// The key file's bytes, after the checks every attachment passes.
void ReadKeyFile(CXpParameter& context, const std::u16string& path, SecretText& bytes)
{
    RequireRegularFile(context, kKeyFileParameter, path);
    if (!FileExists(path)) FailCall(context, kMsgFileDoesNotExist, {kKeyFileParameter, path});
    ScopedFile file(OpenFileForReading(path.c_str(), FileShare::Read));
    if (!file.IsOpen()) {
        uint32_t code = LastErrorCode();
        if (code != kErrorBadFileType) context.ReportMessage(kMsgFileCannotBeOpened, {kKeyFileParameter, path});
        FailOpeningFile(context, kKeyFileParameter, path, code);
    }
    uint64_t size = 0;
    if (!GetFileSize64(file.Get(), size)) FailOpeningFile(context, kKeyFileParameter, path, LastErrorCode());
    if (size > kKeyFileLimit) RefuseKeyFile(context, path, u"it is larger than 64 KiB");
    bytes = SecretText(static_cast<size_t>(size));
    bytes.Text().resize(static_cast<size_t>(size));
    uint32_t filled = 0;
    if (size > 0 && !ReadUntilFull(file.Get(), &bytes.Text()[0], static_cast<uint32_t>(size), filled))
        FailOpeningFile(context, kKeyFileParameter, path, LastErrorCode());
    bytes.Text().resize(filled);
}

void LoadKey(CXpParameter& context, const std::u16string& path, TokenRequest& request)
{
    ReadKeyFile(context, path, request.keyFileText);
    KeyFileProblem problem = LoadSigningKey(request.keyFileText.Text(), request.key);
    for (const KeyProblemText& entry : kKeyProblems)
        if (entry.problem == problem) RefuseKeyFile(context, path, entry.text);
}

void TakeUrl(CXpParameter& context, const SendMailArgs& args, TokenRequest& request)
{
    if (!Given(args.oauthTokenUrl)) FailCall(context, kMsgParameterNotSpecified, {u"@oauth_token_url"});
    request.settings.tokenUrl = NarrowText(kCodePageUtf8, args.oauthTokenUrl);
    if (ParseHttpsUrl(request.settings.tokenUrl, request.target.url) != UrlProblem::kNone)
        FailCall(context, kMsgSettingParameter, {u"@oauth_token_url"});
}

void TakeProxy(CXpParameter& context, const SendMailArgs& args, TokenRequest& request)
{
    std::string proxy = NarrowText(kCodePageUtf8, args.httpsProxy);
    if (!ChooseProxyRoute(proxy, request.target.url.host, request.target.proxy))
        FailCall(context, kMsgSettingParameter, {u"@https_proxy"});
}

void RequireParts(CXpParameter& context, const TokenRequest& request)
{
    if (request.grant == GrantKind::kNone) FailCall(context, kMsgParameterNotSpecified, {u"@oauth_client_secret"});
    unsigned missing = MissingParts(request.settings, request.grant);
    for (const PartName& entry : kPartNames)
        if (missing & entry.part) FailCall(context, kMsgParameterNotSpecified, {entry.parameter});
}

std::u16string EndpointName(const TokenRequest& request) { return Utf16(request.target.url.host); }

void ReportConnection(CXpParameter& context, const TokenRequest& request, const HttpOutcome& http)
{
    const std::u16string endpoint = EndpointName(request);
    if (http.failure == HttpFailure::kTls) {
        ReportTlsFailure(context, http.tls, endpoint, request.target.caFile, endpoint);
        return;
    }
    if (http.failure == HttpFailure::kProxyRefused) {
        std::u16string proxy = Utf16(request.target.proxy.host + ":" + std::to_string(request.target.proxy.port));
        context.ReportMessage(kMsgProxyRefusedTunnel, {proxy, endpoint, http.proxyStatus});
        return;
    }
    const char16_t* cause = u"the connection failed";
    for (const HttpCause& entry : kHttpCauses)
        if (entry.failure == http.failure) cause = entry.text;
    context.ReportMessage(kMsgTokenRequestFailed, {endpoint, cause});
}

void ReportTokenFailure(CXpParameter& context, const TokenRequest& request, const TokenOutcome& outcome)
{
    const std::u16string endpoint = EndpointName(request);
    if (outcome.failure == TokenFailure::kConnection) return ReportConnection(context, request, outcome.http);
    if (outcome.failure == TokenFailure::kStatus) {
        if (outcome.error.empty()) {
            context.ReportMessage(kMsgTokenEndpointStatus, {endpoint, outcome.status});
        } else {
            std::u16string description =
                outcome.errorDescription.empty() ? u"(no error_description)" : Utf16(outcome.errorDescription);
            context.ReportMessage(kMsgTokenEndpointRefused,
                                  {endpoint, outcome.status, Utf16(outcome.error), description});
        }
        return;
    }
    const char16_t* cause = u"the connection failed";
    for (const TokenCause& entry : kTokenCauses)
        if (entry.failure == outcome.failure) cause = entry.text;
    context.ReportMessage(kMsgTokenRequestFailed, {endpoint, cause});
}

} // namespace

bool AsksForToken(const SendMailArgs& args)
{
    return Given(args.oauthTokenUrl) || Given(args.oauthClientId) || Given(args.oauthClientSecret) ||
           Given(args.oauthScope) || Given(args.oauthRefreshToken) || Given(args.oauthKeyFile) ||
           Given(args.httpsProxy);
}

void TakeTokenRequest(CXpParameter& context, const SendMailArgs& args, const SessionSecurity& security,
                      TokenRequest& request)
{
    // A token given and a token asked for: which one the caller meant cannot be told.
    if (Given(args.oauthToken)) FailCall(context, kMsgTokenGivenAndAskedFor);
    TakeUrl(context, args, request);
    TakeProxy(context, args, request);
    OAuthSettings& settings = request.settings;
    settings.clientId = NarrowText(kCodePageUtf8, args.oauthClientId);
    settings.scope = NarrowText(kCodePageUtf8, args.oauthScope);
    settings.username = security.username;
    TakeSecret(args.oauthClientSecret, settings.clientSecret);
    TakeSecret(args.oauthRefreshToken, settings.refreshToken);
    settings.hasKeyFile = Given(args.oauthKeyFile);
    // The key only matters to the grants that sign: a refresh token wins.
    if (settings.hasKeyFile && settings.refreshToken.Empty()) LoadKey(context, args.oauthKeyFile, request);
    request.grant = ChooseGrant(settings, request.key.HasCertificate());
    RequireParts(context, request);
    // The endpoint is verified with the trust of every TLS connection of the call.
    request.target.caFile = security.caFile;
}

void ObtainCallToken(CXpParameter& context, TokenRequest& request, uint32_t timeout, SessionSecurity& security,
                     bool& fromCache)
{
    TokenOutcome outcome;
    SecretText token;
    if (!ObtainToken(request, timeout, token, outcome)) {
        ReportTokenFailure(context, request, outcome);
        EndCall(1);
    }
    fromCache = outcome.fromCache;
    security.oauthToken = std::move(token);
}
