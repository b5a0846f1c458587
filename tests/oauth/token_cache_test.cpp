// The process's token cache on a clock of the test's own: a token is used
// until five minutes before its expiry, the oldest of 65 goes, a refused
// token goes, the keys tell nothing of the credential and differ in every
// part, and on many threads one fetch serves every caller of a key.
#include "oauth/token_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

struct FakeClock {
    TokenCache::Clock::time_point now = TokenCache::Clock::time_point(hours(1000));
    TokenCache::Now Reader()
    {
        return [this] { return now; };
    }
};

SecretText Token(const std::string& text)
{
    SecretText token(text.size());
    token.Text() = text;
    return token;
}

TEST(TokenCache, UsedUntilFiveMinutesBeforeExpiry)
{
    const struct {
        int64_t expiresIn;
        int64_t later; // seconds after the fetch
        bool hit;
    } cases[] = {
        {3600, 0, true},         {3600, 3600 - 301, true}, {3600, 3600 - 300, false},
        {-1, 3600 - 301, true},                   // the endpoint said nothing: an hour
        {-1, 3600 - 300, false}, {300, 0, false}, // a token this short is not kept
        {301, 0, true},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        TokenCache cache(clock.Reader());
        SecretText token;
        ASSERT_EQ(cache.Begin("k", 1000, token), TokenCache::Lookup::kFetch);
        cache.Store("k", Token("tok"), c.expiresIn);
        clock.now += seconds(c.later);
        TokenCache::Lookup lookup = cache.Begin("k", 1000, token);
        EXPECT_EQ(lookup == TokenCache::Lookup::kHit, c.hit) << c.expiresIn << " +" << c.later;
        if (c.hit) {
            EXPECT_EQ(token.Text(), "tok");
        } else {
            cache.Abandon("k");
        }
    }
}

TEST(TokenCache, TheOldestGoesFirstAndARefusedTokenGoes)
{
    FakeClock clock;
    TokenCache cache(clock.Reader());
    SecretText token;
    for (size_t i = 0; i <= kTokenCacheEntries; ++i) {
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(cache.Begin(key, 1000, token), TokenCache::Lookup::kFetch);
        cache.Store(key, Token("t" + std::to_string(i)), 3600);
    }
    EXPECT_EQ(cache.Size(), kTokenCacheEntries);
    EXPECT_EQ(cache.Begin("k0", 1000, token), TokenCache::Lookup::kFetch) << "the oldest was dropped";
    cache.Abandon("k0");
    ASSERT_EQ(cache.Begin("k1", 1000, token), TokenCache::Lookup::kHit);

    // A refusal of a token that was already replaced drops nothing.
    cache.Drop("k1", Token("an older token"));
    EXPECT_EQ(cache.Begin("k1", 1000, token), TokenCache::Lookup::kHit);
    cache.Drop("k1", Token("t1"));
    EXPECT_EQ(cache.Begin("k1", 1000, token), TokenCache::Lookup::kFetch);
    cache.Abandon("k1");
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(TokenCache, KeysDifferInEveryPartAndHideTheCredential)
{
    TokenCache cache;
    const TokenCacheParts base = {"https://login.example/token", "client_credentials", "app", "scope", ""};
    const std::string secret = "S3cr3t~value";
    const std::string key = cache.Key(base, secret.data(), secret.size());
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key.find(secret), std::string::npos);
    EXPECT_EQ(cache.Key(base, secret.data(), secret.size()), key) << "the same request, the same key";
    EXPECT_NE(cache.Key(base, "other", 5), key);
    std::vector<TokenCacheParts> changed(5, base);
    changed[0].tokenUrl += "2";
    changed[1].grant = "refresh_token";
    changed[2].clientId += "2";
    changed[3].scope += "2";
    changed[4].user = "mailbox@example";
    for (const TokenCacheParts& parts : changed) EXPECT_NE(cache.Key(parts, secret.data(), secret.size()), key);
    // Parts that run together must not make the same key.
    TokenCacheParts a = base, b = base;
    a.clientId = "ab";
    a.scope = "c";
    b.clientId = "a";
    b.scope = "bc";
    EXPECT_NE(cache.Key(a, "", 0), cache.Key(b, "", 0));
    // Another process (another cache) has another HMAC key.
    TokenCache other;
    EXPECT_NE(other.Key(base, secret.data(), secret.size()), key);
}

TEST(TokenCache, ManyThreadsOneFetch)
{
    TokenCache cache;
    std::atomic<int> fetches{0}, hits{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            for (int call = 0; call < 10; ++call) {
                SecretText token;
                switch (cache.Begin("one key", 10000, token)) {
                case TokenCache::Lookup::kFetch: {
                    ++fetches;
                    std::this_thread::sleep_for(milliseconds(100)); // the endpoint's time
                    TokenFetch fetch(cache, "one key");
                    fetch.Store(Token("shared"), 3600);
                    break;
                }
                case TokenCache::Lookup::kHit:
                    if (token.Text() == "shared") ++hits;
                    break;
                case TokenCache::Lookup::kTimedOut: break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(hits.load(), 159);
}

TEST(TokenCache, AWaiterKeepsItsOwnBoundAndTakesOverAFailedFetch)
{
    TokenCache cache;
    SecretText token;
    ASSERT_EQ(cache.Begin("k", 1000, token), TokenCache::Lookup::kFetch);
    auto start = steady_clock::now();
    EXPECT_EQ(cache.Begin("k", 200, token), TokenCache::Lookup::kTimedOut);
    EXPECT_GE(steady_clock::now() - start, milliseconds(190));
    EXPECT_LT(steady_clock::now() - start, seconds(5));

    // The first fetch fails (its TokenFetch goes without a token): the waiter fetches.
    std::thread failing([&] {
        std::this_thread::sleep_for(milliseconds(100));
        TokenFetch fetch(cache, "k");
    });
    EXPECT_EQ(cache.Begin("k", 5000, token), TokenCache::Lookup::kFetch);
    failing.join();
    cache.Abandon("k");
}

} // namespace
