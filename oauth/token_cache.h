// The access tokens of the process, so that calls which ask for the same token
// take it from here rather than from the endpoint: keyed by the token URL, the
// grant, the client id, the scope, the user of an assertion and an HMAC, under
// a key made at random for this process, of the credential (the secret, the
// refresh token or the key file's bytes), so that the key tells nothing of
// the credential and a changed credential is a new key.
//
// A token is used until five minutes before it expires (a token that lives
// less than that is not kept); at most kTokenCacheEntries are held, the oldest
// dropped first. The tokens live in buffers that are cleared when dropped and
// when the cache goes (at the unload of the library).
//
// Safe for many threads: one fetch per key at a time. A call that finds the
// key being fetched waits, within its own bound, for that fetch; when it
// ended without a token, the waiter fetches itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "smtp/secret_text.h"

constexpr size_t kTokenCacheEntries = 64;
constexpr int64_t kTokenRenewalMargin = 5 * 60;    // seconds before the expiry
constexpr int64_t kAssumedTokenLifetime = 60 * 60; // when the endpoint did not say

// What a key is made of, besides the credential.
struct TokenCacheParts {
    std::string tokenUrl;
    std::string grant;
    std::string clientId;
    std::string scope;
    std::string user; // the subject of an assertion; empty for the other grants
};

class TokenCache {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // With the clock the expiries are measured by (tests give their own).
    explicit TokenCache(Now now = Clock::now);
    ~TokenCache();
    TokenCache(const TokenCache&) = delete;
    TokenCache& operator=(const TokenCache&) = delete;

    // The key of the parts and the credential. Empty when no random key for
    // the HMAC could be had: such a call is not cached.
    std::string Key(const TokenCacheParts& parts, const void* credential, size_t size);

    enum class Lookup {
        kHit,      // the token is in `token`
        kFetch,    // the caller fetches now; it must end with Store or Abandon
        kTimedOut, // another fetch of the key held past `milliseconds`
    };
    Lookup Begin(const std::string& key, uint32_t milliseconds, SecretText& token);
    // The caller's fetch brought a token that lives `expiresIn` seconds (-1: not said).
    void Store(const std::string& key, const SecretText& token, int64_t expiresIn);
    // The caller's fetch brought no token.
    void Abandon(const std::string& key);
    // Drops the key's token when it is still `token` (a relay refused it).
    void Drop(const std::string& key, const SecretText& token);
    // Drops every token.
    void Clear();
    size_t Size() const;

private:
    struct Entry {
        std::string key;
        SecretText token;
        Clock::time_point renewAt;
    };

    std::list<Entry>::iterator Find(const std::string& key);
    bool Fetching(const std::string& key) const;
    void EndFetch(const std::string& key);

    Now now_;
    mutable std::mutex mutex_;
    std::condition_variable fetched_;
    std::list<Entry> entries_; // oldest first
    std::vector<std::string> fetching_;
    SecretText hmacKey_;
};

// The one cache of the process.
TokenCache& TheTokenCache();

// A fetch under way: abandoned when it goes without having stored a token.
class TokenFetch {
public:
    TokenFetch(TokenCache& cache, const std::string& key) : cache_(cache), key_(key) {}
    ~TokenFetch()
    {
        if (!ended_) cache_.Abandon(key_);
    }
    TokenFetch(const TokenFetch&) = delete;
    TokenFetch& operator=(const TokenFetch&) = delete;
    void Store(const SecretText& token, int64_t expiresIn)
    {
        cache_.Store(key_, token, expiresIn);
        ended_ = true;
    }

private:
    TokenCache& cache_;
    std::string key_;
    bool ended_ = false;
};
