// The token request against the token endpoint of the tests (HTTPS, the test
// CA) and its CONNECT proxies, which endpoint_driver.py starts around this
// program: the key files, RS256 against openssl's own signatures, each grant,
// each way an endpoint fails, the certificate refusals, the proxy, and the
// cache on many threads.
//
// The endpoint checks every field and signature itself and answers with an
// error when one is wrong, so a token here means it found the request right.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

#include "oauth/signing_key.h"
#include "oauth/token_request.h"
#include "platform/text.h"

namespace {

using namespace std::chrono;

// The endpoint's clients, as endpoint_driver.py sets them up.
const char kClientId[] = "app-0f3c2d";
const char kClientSecret[] = "S3cret/with+and&=chars~";
const char kRefreshToken[] = "1//refresh-0AbC_dEf";
const char kScope[] = "https://outlook.office365.com/.default";
const char kServiceClient[] = "sender@project.iam.gserviceaccount.test";
const char kSubject[] = "mailer@example.test";

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string FilePath(const std::string& name) { return Environment("QP_OAUTH_FILES") + kSeparator + name; }

std::string FileText(const std::string& name)
{
    std::ifstream file(FilePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint16_t Port(const std::string& name)
{
    static const std::map<std::string, uint16_t> ports = [] {
        std::map<std::string, uint16_t> found;
        std::ifstream file(Environment("QP_OAUTH_PORTS"));
        std::string key;
        unsigned port = 0;
        while (file >> key >> port) found[key] = static_cast<uint16_t>(port);
        return found;
    }();
    auto it = ports.find(name);
    return it == ports.end() ? 0 : it->second;
}

size_t TokensIssued()
{
    std::istringstream tokens(FileText("tokens.txt"));
    return static_cast<size_t>(
        std::distance(std::istream_iterator<std::string>(tokens), std::istream_iterator<std::string>()));
}

std::string LastTokenIssued()
{
    std::istringstream tokens(FileText("tokens.txt"));
    std::string token, last;
    while (tokens >> token) last = token;
    return last;
}

void SetSecret(SecretText& secret, const std::string& value)
{
    secret = SecretText(value.size());
    secret.Text() = value;
}

std::string Url(const std::string& listener, const std::string& mode)
{
    return "https://localhost:" + std::to_string(Port(listener)) + "/" + mode + "/token";
}

enum class Grant { kSecret, kRefresh, kAssertion, kService };

// A request of `grant` to the listener's endpoint in `mode`, trusting the test root.
void Prepare(TokenRequest& request, Grant grant, const std::string& mode, const std::string& listener = "good")
{
    OAuthSettings& settings = request.settings;
    settings.tokenUrl = Url(listener, mode);
    settings.clientId = grant == Grant::kService ? kServiceClient : kClientId;
    settings.scope = kScope;
    settings.username = kSubject;
    if (grant == Grant::kSecret) SetSecret(settings.clientSecret, kClientSecret);
    if (grant == Grant::kRefresh) SetSecret(settings.refreshToken, kRefreshToken);
    if (grant == Grant::kAssertion || grant == Grant::kService) {
        settings.hasKeyFile = true;
        SetSecret(request.keyFileText, FileText(grant == Grant::kAssertion ? "assertion.pem" : "service.pem"));
        ASSERT_EQ(LoadSigningKey(request.keyFileText.Text(), request.key), KeyFileProblem::kNone);
    }
    request.grant = ChooseGrant(settings, request.key.HasCertificate());
    ASSERT_EQ(ParseHttpsUrl(settings.tokenUrl, request.target.url), UrlProblem::kNone);
    request.target.caFile = WidenText(kCodePageUtf8, FilePath("root.pem"));
}

TEST(KeyFile, WhatIsTakenAndWhatIsRefused)
{
    const struct {
        const char* file;
        KeyFileProblem problem;
        bool certificate;
        unsigned bits;
    } cases[] = {
        {"assertion.pem", KeyFileProblem::kNone, true, 2048},  // PKCS#8 and its certificate
        {"assertion.key", KeyFileProblem::kNone, false, 2048}, // PKCS#8 alone
        {"service.pem", KeyFileProblem::kNone, false, 3072},   // PKCS#1
        {"short.pem", KeyFileProblem::kTooShort, false, 1024},
        {"ec.pem", KeyFileProblem::kWrongType, false, 0},
        {"encrypted.pem", KeyFileProblem::kEncrypted, false, 0},
        {"certonly.pem", KeyFileProblem::kNoPrivateKey, true, 0},
        {"notakey.pem", KeyFileProblem::kNoPrivateKey, false, 0},
        {"text.pem", KeyFileProblem::kNoPrivateKey, false, 0},
        {"root.pem", KeyFileProblem::kNoPrivateKey, true, 0},
    };
    for (const auto& c : cases) {
        SigningKey key;
        EXPECT_EQ(LoadSigningKey(FileText(c.file), key), c.problem) << c.file;
        if (c.problem == KeyFileProblem::kNone) {
            EXPECT_EQ(key.HasCertificate(), c.certificate) << c.file;
        }
        if (c.bits) {
            EXPECT_EQ(key.key.Bits(), c.bits) << c.file;
        }
    }
}

TEST(KeyFile, SignaturesAreOpensslsAndTheThumbprintIsTheCertificates)
{
    // RSASSA-PKCS1-v1_5 is deterministic: the signature must be the very bytes openssl made.
    const std::string text = FileText("signed.txt");
    for (const char* file : {"assertion.key", "service.pem"}) {
        SigningKey key;
        ASSERT_EQ(LoadSigningKey(FileText(file), key), KeyFileProblem::kNone) << file;
        auto start = steady_clock::now();
        std::string signature;
        ASSERT_TRUE(key.key.SignSha256(text.data(), text.size(), signature)) << file;
        std::cout << "RS256 signature with " << file << ": "
                  << duration_cast<microseconds>(steady_clock::now() - start).count() / 1000.0 << " ms\n";
        EXPECT_EQ(signature, FileText(std::string(file) + ".sig")) << file;
    }
    SigningKey key;
    ASSERT_EQ(LoadSigningKey(FileText("assertion.pem"), key), KeyFileProblem::kNone);
    EXPECT_EQ(key.Thumbprint(), FileText("assertion.x5t"));
}

TEST(TokenRequest, EachGrantGetsATokenAndTheSecondCallTheCachedOne)
{
    for (Grant grant : {Grant::kSecret, Grant::kRefresh, Grant::kAssertion, Grant::kService}) {
        TokenCache cache;
        TokenRequest request;
        Prepare(request, grant, "good");
        SecretText token;
        TokenOutcome outcome;
        size_t before = TokensIssued();
        auto start = steady_clock::now();
        ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache))
            << GrantName(request.grant) << ": " << static_cast<int>(outcome.failure) << " status " << outcome.status
            << " " << outcome.error << " " << outcome.errorDescription;
        auto first = steady_clock::now() - start;
        EXPECT_EQ(token.Text(), LastTokenIssued());
        EXPECT_FALSE(outcome.fromCache);
        SecretText again;
        start = steady_clock::now();
        ASSERT_TRUE(ObtainToken(request, 20000, again, outcome, cache));
        auto cached = steady_clock::now() - start;
        EXPECT_TRUE(outcome.fromCache);
        EXPECT_EQ(again.Text(), token.Text());
        EXPECT_EQ(TokensIssued(), before + 1) << "one request";
        std::cout << "token request, " << GrantName(request.grant) << ": first "
                  << duration_cast<microseconds>(first).count() / 1000.0 << " ms, cached "
                  << duration_cast<microseconds>(cached).count() / 1000.0 << " ms\n";
    }
}

TEST(TokenRequest, ARefusedTokenIsFetchedAnew)
{
    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "good");
    SecretText token, next;
    TokenOutcome outcome;
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache));
    DropRefusedToken(request, token, cache);
    ASSERT_TRUE(ObtainToken(request, 20000, next, outcome, cache));
    EXPECT_FALSE(outcome.fromCache);
    EXPECT_NE(next.Text(), token.Text());
}

TEST(TokenRequest, TheEndpointsRefusalsAndOddAnswers)
{
    const struct {
        const char* mode;
        const char* secret;
        TokenFailure failure;
        HttpFailure http;
        int status;
        const char* error;
        const char* description;
    } cases[] = {
        {"good", "wrong", TokenFailure::kStatus, HttpFailure::kNone, 401, "invalid_client",
         "AADSTS7000215: Invalid client secret provided."},
        {"html500", kClientSecret, TokenFailure::kStatus, HttpFailure::kNone, 500, "", ""},
        {"redirect", kClientSecret, TokenFailure::kStatus, HttpFailure::kNone, 302, "", ""},
        {"notjson", kClientSecret, TokenFailure::kNotJson, HttpFailure::kNone, 200, "", ""},
        {"notoken", kClientSecret, TokenFailure::kNoToken, HttpFailure::kNone, 200, "", ""},
        {"huge", kClientSecret, TokenFailure::kConnection, HttpFailure::kTooLarge, 0, "", ""},
        {"nosuchmode/x", kClientSecret, TokenFailure::kStatus, HttpFailure::kNone, 404, "invalid_request",
         "no such endpoint"},
    };
    for (const auto& c : cases) {
        TokenCache cache;
        TokenRequest request;
        Prepare(request, Grant::kSecret, c.mode);
        SetSecret(request.settings.clientSecret, c.secret);
        SecretText token;
        TokenOutcome outcome;
        size_t before = TokensIssued();
        EXPECT_FALSE(ObtainToken(request, 20000, token, outcome, cache)) << c.mode;
        EXPECT_EQ(outcome.failure, c.failure) << c.mode;
        EXPECT_EQ(outcome.http.failure, c.http) << c.mode;
        EXPECT_EQ(outcome.status, c.status) << c.mode;
        EXPECT_EQ(outcome.error, c.error) << c.mode;
        EXPECT_EQ(outcome.errorDescription, c.description) << c.mode;
        EXPECT_TRUE(token.Empty()) << c.mode;
        EXPECT_EQ(cache.Size(), 0u) << c.mode;
        EXPECT_EQ(TokensIssued(), before) << c.mode;
    }
}

TEST(TokenRequest, AQuirkyAnswerStillGivesItsToken)
{
    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "quirky");
    SecretText token;
    TokenOutcome outcome;
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache)) << static_cast<int>(outcome.failure);
    EXPECT_EQ(token.Text(), LastTokenIssued());
    EXPECT_EQ(cache.Size(), 1u) << "expires_in as a string counts";
}

TEST(TokenRequest, AShortLivedTokenIsNotKept)
{
    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "short");
    SecretText token;
    TokenOutcome outcome;
    size_t before = TokensIssued();
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache));
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache));
    EXPECT_EQ(TokensIssued(), before + 2);
}

TEST(TokenRequest, ASlowEndpointEndsWithinTheTimeOut)
{
    for (const char* mode : {"silent", "trickle"}) {
        TokenCache cache;
        TokenRequest request;
        Prepare(request, Grant::kSecret, mode);
        SecretText token;
        TokenOutcome outcome;
        auto start = steady_clock::now();
        EXPECT_FALSE(ObtainToken(request, 3000, token, outcome, cache)) << mode;
        auto took = steady_clock::now() - start;
        EXPECT_EQ(outcome.failure, TokenFailure::kConnection) << mode;
        EXPECT_EQ(outcome.http.failure, HttpFailure::kTimedOut) << mode;
        EXPECT_GE(took, milliseconds(2900)) << mode;
        EXPECT_LT(took, milliseconds(6000)) << mode;
    }
}

TEST(TokenRequest, CertificatesRefusedBeforeAnyByteOfTheRequest)
{
    const struct {
        const char* listener;
        TlsCertificateProblem problem;
    } cases[] = {
        {"stranger", TlsCertificateProblem::kUntrusted},
        {"expired", TlsCertificateProblem::kExpired},
        {"wrongname", TlsCertificateProblem::kWrongName},
    };
    for (const auto& c : cases) {
        TokenCache cache;
        TokenRequest request;
        Prepare(request, Grant::kSecret, "good", c.listener);
        SecretText token;
        TokenOutcome outcome;
        EXPECT_FALSE(ObtainToken(request, 20000, token, outcome, cache)) << c.listener;
        EXPECT_EQ(outcome.http.failure, HttpFailure::kTls) << c.listener;
        EXPECT_EQ(outcome.http.tls.failure, TlsFailure::kCertificate) << c.listener;
        EXPECT_EQ(outcome.http.tls.verdict.problem, c.problem) << c.listener;
    }
    // endpoint_driver.py checks that these listeners got no HTTP byte.
}

TEST(TokenRequest, NoServerAtTheAddress)
{
    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "good");
    request.target.url.port = 1; // nothing listens there
    SecretText token;
    TokenOutcome outcome;
    EXPECT_FALSE(ObtainToken(request, 20000, token, outcome, cache));
    EXPECT_EQ(outcome.http.failure, HttpFailure::kConnect);
}

TEST(TokenRequest, ThroughAConnectProxy)
{
    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "good");
    ASSERT_TRUE(ParseProxyParameter("127.0.0.1:" + std::to_string(Port("proxy")), request.target.proxy));
    SecretText token;
    TokenOutcome outcome;
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache)) << static_cast<int>(outcome.http.failure);
    EXPECT_TRUE(outcome.http.throughProxy);
    EXPECT_EQ(token.Text(), LastTokenIssued());

    TokenRequest refused;
    Prepare(refused, Grant::kSecret, "good");
    ASSERT_TRUE(ParseProxyParameter("127.0.0.1:" + std::to_string(Port("refusing_proxy")), refused.target.proxy));
    TokenCache other;
    EXPECT_FALSE(ObtainToken(refused, 20000, token, outcome, other));
    EXPECT_EQ(outcome.http.failure, HttpFailure::kProxyRefused);
    EXPECT_EQ(outcome.http.proxyStatus, 403);
}

#ifdef _WIN32
// The machine's WinHTTP proxy, as `netsh winhttp set proxy` sets it, for a
// call without @https_proxy; set in the test's own Wine prefix and put back.
TEST(TokenRequest, TheMachinesWinHttpProxy)
{
    std::wstring proxy = L"127.0.0.1:" + std::to_wstring(Port("proxy"));
    std::wstring bypass = L"*.example.test;<local>";
    WINHTTP_PROXY_INFO info = {WINHTTP_ACCESS_TYPE_NAMED_PROXY, &proxy[0], &bypass[0]};
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&info));
    ProxyRoute route, bypassed, local, given;
    bool chosen = ChooseProxyRoute("", "login.microsoftonline.com", route);
    bool chosenBypassed = ChooseProxyRoute("", "login.example.test", bypassed);
    bool chosenLocal = ChooseProxyRoute("", "localhost", local);
    bool chosenGiven = ChooseProxyRoute("direct", "login.microsoftonline.com", given);
    WINHTTP_PROXY_INFO none = {WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&none));
    ASSERT_TRUE(chosen && chosenBypassed && chosenLocal && chosenGiven);
    EXPECT_EQ(route.host, "127.0.0.1");
    EXPECT_EQ(route.port, Port("proxy"));
    EXPECT_TRUE(bypassed.Direct());
    EXPECT_TRUE(local.Direct()) << "a name without a dot is <local>";
    EXPECT_TRUE(given.Direct()) << "@https_proxy direct wins";

    TokenCache cache;
    TokenRequest request;
    Prepare(request, Grant::kSecret, "good");
    request.target.proxy = route;
    SecretText token;
    TokenOutcome outcome;
    ASSERT_TRUE(ObtainToken(request, 20000, token, outcome, cache));
    EXPECT_TRUE(outcome.http.throughProxy);
}
#endif

TEST(TokenRequest, SixteenThreadsTenCallsOneRequest)
{
    TokenCache cache;
    size_t before = TokensIssued();
    std::vector<std::thread> threads;
    std::vector<int> delivered(16, 0);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            for (int call = 0; call < 10; ++call) {
                TokenRequest request;
                Prepare(request, Grant::kAssertion, "good");
                SecretText token;
                TokenOutcome outcome;
                if (ObtainToken(request, 30000, token, outcome, cache) && !token.Empty()) ++delivered[i];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : delivered) EXPECT_EQ(count, 10);
    EXPECT_EQ(TokensIssued(), before + 1);
}

} // namespace
