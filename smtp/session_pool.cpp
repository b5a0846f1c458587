#include "smtp/session_pool.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/crypto.h"
#include "smtp/secret_text.h"

namespace {

using Clock = std::chrono::steady_clock;

struct KeptSession {
    SessionKey key;
    Clock::time_point kept;
    Clock::time_point until;
    std::unique_ptr<CSmtpSession> session;
};

// Ends each session with QUIT, within the bound of the call that kept it,
// outside the pool's lock.
void EndAll(std::vector<std::unique_ptr<CSmtpSession>>& sessions)
{
    for (std::unique_ptr<CSmtpSession>& session : sessions) session->End();
}

class SessionPool {
public:
    // Never ends a session with a word: the pool goes with the library.
    ~SessionPool() { Drop(); }

    const uint8_t* Key() { return key_; }

    std::unique_ptr<CSmtpSession> Take(const SessionKey& key, std::vector<std::unique_ptr<CSmtpSession>>& expired,
                                       bool matching = true)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Clock::time_point now = Clock::now();
        std::unique_ptr<CSmtpSession> found;
        for (size_t i = kept_.size(); i-- > 0;) {
            if (kept_[i].until <= now) {
                expired.push_back(std::move(kept_[i].session));
            } else if (matching && !found && kept_[i].key == key) {
                found = std::move(kept_[i].session);
            } else {
                continue;
            }
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return found;
    }

    void Keep(const SessionKey& key, std::unique_ptr<CSmtpSession> session, int32_t seconds,
              std::vector<std::unique_ptr<CSmtpSession>>& evicted)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Clock::time_point now = Clock::now();
        while (kept_.size() >= kMostKeptSessions) {
            size_t oldest = 0;
            for (size_t i = 1; i < kept_.size(); ++i) {
                if (kept_[i].kept < kept_[oldest].kept) oldest = i;
            }
            evicted.push_back(std::move(kept_[oldest].session));
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
        }
        kept_.push_back({key, now, now + std::chrono::seconds(seconds), std::move(session)});
    }

    void Drop()
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (KeptSession& entry : kept_) entry.session->DropConnection();
        kept_.clear();
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return kept_.size();
    }

    // The process's random key, made by the first call that needs one.
    bool EnsureKey()
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!haveKey_) haveKey_ = RandomBytes(key_, sizeof key_);
        return haveKey_;
    }

private:
    std::mutex lock_;
    std::vector<KeptSession> kept_;
    uint8_t key_[32] = {};
    bool haveKey_ = false;
};

SessionPool& ThePool()
{
    static SessionPool pool;
    return pool;
}

// Each field with its length ahead of it, so that no two settings run together
// into the same bytes.
void AppendField(std::string& to, const void* data, size_t size)
{
    uint8_t length[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                         static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    to.append(reinterpret_cast<const char*>(length), sizeof length);
    to.append(static_cast<const char*>(data), size);
}

size_t FieldSize(size_t size) { return 4 + size; }

} // namespace

bool MakeSessionKey(const std::u16string& server, int32_t port, const SessionSecurity& security, SessionKey& key)
{
    SessionPool& pool = ThePool();
    if (!pool.EnsureKey()) return false;
    const uint8_t level = static_cast<uint8_t>(security.level);
    const uint8_t portBytes[4] = {static_cast<uint8_t>(port >> 24), static_cast<uint8_t>(port >> 16),
                                  static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    // Reserved whole up front: the bytes that hold the secrets are never moved
    // and are cleared when they go.
    SecretText settings(FieldSize(server.size() * 2) + FieldSize(sizeof portBytes) + FieldSize(1) +
                        FieldSize(security.caFile.size() * 2) + FieldSize(security.tlsName.size() * 2) +
                        FieldSize(security.username.size()) + FieldSize(security.password.Size()) +
                        FieldSize(security.oauthToken.Size()));
    std::string& bytes = settings.Text();
    AppendField(bytes, server.data(), server.size() * 2);
    AppendField(bytes, portBytes, sizeof portBytes);
    AppendField(bytes, &level, 1);
    AppendField(bytes, security.caFile.data(), security.caFile.size() * 2);
    AppendField(bytes, security.tlsName.data(), security.tlsName.size() * 2);
    AppendField(bytes, security.username.data(), security.username.size());
    AppendField(bytes, security.password.Data(), security.password.Size());
    AppendField(bytes, security.oauthToken.Data(), security.oauthToken.Size());
    return HmacSha256(pool.Key(), 32, bytes.data(), bytes.size(), key.data());
}

std::unique_ptr<CSmtpSession> TakeKeptSession(const SessionKey& key)
{
    std::vector<std::unique_ptr<CSmtpSession>> expired;
    std::unique_ptr<CSmtpSession> session = ThePool().Take(key, expired);
    EndAll(expired);
    return session;
}

void KeepSession(const SessionKey& key, std::unique_ptr<CSmtpSession> session, int32_t seconds)
{
    session->Idle();
    std::vector<std::unique_ptr<CSmtpSession>> evicted;
    ThePool().Keep(key, std::move(session), seconds, evicted);
    EndAll(evicted);
}

void EndExpiredSessions()
{
    std::vector<std::unique_ptr<CSmtpSession>> expired;
    ThePool().Take(SessionKey{}, expired, false);
    EndAll(expired);
}

void DropKeptSessions() { ThePool().Drop(); }

size_t KeptSessionCount() { return ThePool().Count(); }
