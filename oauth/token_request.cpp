#include "oauth/token_request.h"

#include <chrono>

#include "oauth/token_response.h"
#include "stream/time_limit.h"

namespace {

constexpr int kHttpOk = 200;

int64_t SecondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// What the grant's credential is, for the cache key.
const SecretText& Credential(const TokenRequest& request)
{
    switch (request.grant) {
    case GrantKind::kRefreshToken: return request.settings.refreshToken;
    case GrantKind::kClientSecret: return request.settings.clientSecret;
    default: return request.keyFileText;
    }
}

bool Fail(TokenOutcome& outcome, TokenFailure failure)
{
    outcome.failure = failure;
    return false;
}

// The endpoint's answer taken apart: the token of a 200, or why there is none.
bool TakeAnswer(const HttpResponseReader& response, SecretText& token, int64_t& expiresIn, TokenOutcome& outcome)
{
    TokenResponse answer;
    TokenAnswer read = ReadTokenResponse(response.Body(), answer);
    outcome.status = response.Status();
    outcome.error = answer.error;
    outcome.errorDescription = answer.errorDescription;
    if (response.Status() != kHttpOk) return Fail(outcome, TokenFailure::kStatus);
    if (read == TokenAnswer::kNotJson) return Fail(outcome, TokenFailure::kNotJson);
    if (read == TokenAnswer::kNoToken) return Fail(outcome, TokenFailure::kNoToken);
    token = std::move(answer.accessToken);
    expiresIn = answer.expiresIn;
    return true;
}

bool FetchToken(TokenRequest& request, uint32_t timeout, SecretText& token, int64_t& expiresIn, TokenOutcome& outcome)
{
    SecretText form;
    bool signs = request.grant == GrantKind::kClientAssertion || request.grant == GrantKind::kServiceAccount;
    if (!BuildTokenForm(request.settings, request.grant, signs ? &request.key : nullptr, SecondsSince1970(), form))
        return Fail(outcome, TokenFailure::kSigning);
    HttpResponseReader response;
    if (!PostForm(request.target, form, timeout, response, outcome.http))
        return Fail(outcome, TokenFailure::kConnection);
    return TakeAnswer(response, token, expiresIn, outcome);
}

} // namespace

std::string TokenRequest::CacheKey(TokenCache& cache) const
{
    TokenCacheParts parts;
    parts.tokenUrl = settings.tokenUrl;
    parts.grant = GrantName(grant);
    parts.clientId = settings.clientId;
    parts.scope = settings.scope;
    if (grant == GrantKind::kServiceAccount) parts.user = settings.username;
    const SecretText& credential = Credential(*this);
    return cache.Key(parts, credential.Data(), credential.Size());
}

bool ObtainToken(TokenRequest& request, uint32_t timeout, SecretText& token, TokenOutcome& outcome, TokenCache& cache)
{
    outcome = TokenOutcome();
    const TimeLimit limit(timeout);
    int64_t expiresIn = -1;
    std::string key = request.CacheKey(cache);
    if (key.empty()) return FetchToken(request, limit.Left(), token, expiresIn, outcome);
    switch (cache.Begin(key, limit.Left(), token)) {
    case TokenCache::Lookup::kHit: outcome.fromCache = true; return true;
    case TokenCache::Lookup::kTimedOut: return Fail(outcome, TokenFailure::kBusy);
    case TokenCache::Lookup::kFetch: break;
    }
    TokenFetch fetch(cache, key);
    if (!FetchToken(request, limit.Left(), token, expiresIn, outcome)) return false;
    fetch.Store(token, expiresIn);
    return true;
}

void DropRefusedToken(const TokenRequest& request, const SecretText& token, TokenCache& cache)
{
    std::string key = request.CacheKey(cache);
    if (!key.empty()) cache.Drop(key, token);
}
