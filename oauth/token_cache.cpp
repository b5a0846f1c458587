#include "oauth/token_cache.h"

#include <algorithm>

#include "platform/crypto.h"

namespace {

constexpr size_t kHmacKeySize = 32;

void AppendPart(std::string& key, const std::string& part)
{
    // The length first: no two lists of parts give the same key.
    key += std::to_string(part.size());
    key.push_back(':');
    key += part;
}

void AppendHex(std::string& key, const uint8_t* bytes, size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        key.push_back(kHex[bytes[i] >> 4]);
        key.push_back(kHex[bytes[i] & 15]);
    }
}

} // namespace

TokenCache::TokenCache(Now now) : now_(std::move(now)) {}

TokenCache::~TokenCache() = default;

std::string TokenCache::Key(const TokenCacheParts& parts, const void* credential, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hmacKey_.Empty()) {
            SecretText key(kHmacKeySize);
            key.Text().resize(kHmacKeySize);
            if (!RandomBytes(&key.Text()[0], kHmacKeySize)) return std::string();
            hmacKey_ = std::move(key);
        }
    }
    uint8_t mac[kSha256Size];
    if (!HmacSha256(hmacKey_.Data(), hmacKey_.Size(), credential, size, mac)) return std::string();
    std::string key;
    for (const std::string* part : {&parts.tokenUrl, &parts.grant, &parts.clientId, &parts.scope, &parts.user})
        AppendPart(key, *part);
    AppendHex(key, mac, sizeof mac);
    return key;
}

std::list<TokenCache::Entry>::iterator TokenCache::Find(const std::string& key)
{
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
}

bool TokenCache::Fetching(const std::string& key) const
{
    return std::find(fetching_.begin(), fetching_.end(), key) != fetching_.end();
}

TokenCache::Lookup TokenCache::Begin(const std::string& key, uint32_t milliseconds, SecretText& token)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto entry = Find(key);
        if (entry != entries_.end() && now_() < entry->renewAt) {
            token = SecretText(entry->token.Size());
            token.Text() = entry->token.Text();
            return Lookup::kHit;
        }
        if (entry != entries_.end()) entries_.erase(entry); // due for renewal
        if (!Fetching(key)) {
            fetching_.push_back(key);
            return Lookup::kFetch;
        }
        if (fetched_.wait_until(lock, deadline) == std::cv_status::timeout && Fetching(key)) return Lookup::kTimedOut;
    }
}

void TokenCache::EndFetch(const std::string& key)
{
    auto at = std::find(fetching_.begin(), fetching_.end(), key);
    if (at != fetching_.end()) fetching_.erase(at);
    fetched_.notify_all();
}

void TokenCache::Store(const std::string& key, const SecretText& token, int64_t expiresIn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (expiresIn < 0) expiresIn = kAssumedTokenLifetime;
    auto old = Find(key);
    if (old != entries_.end()) entries_.erase(old);
    if (expiresIn > kTokenRenewalMargin && !token.Empty()) {
        Entry entry;
        entry.key = key;
        entry.token = SecretText(token.Size());
        entry.token.Text() = token.Text();
        entry.renewAt = now_() + std::chrono::seconds(expiresIn - kTokenRenewalMargin);
        entries_.push_back(std::move(entry));
        while (entries_.size() > kTokenCacheEntries) entries_.pop_front();
    }
    EndFetch(key);
}

void TokenCache::Abandon(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    EndFetch(key);
}

void TokenCache::Drop(const std::string& key, const SecretText& token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = Find(key);
    if (entry != entries_.end() && entry->token.Text() == token.Text()) entries_.erase(entry);
}

void TokenCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

size_t TokenCache::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// Made at its first use, never under the loader lock of the library's load;
// its destructor, at the unload of the library or the end of the process,
// clears every token it holds.
TokenCache& TheTokenCache()
{
    static TokenCache cache;
    return cache;
}
