// SHA-256, HMAC, random bytes and RS256 signatures over GnuTLS. GnuTLS starts
// itself when it is loaded; these calls change nothing process-wide.
#include "platform/crypto.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

bool Sha256(const void* data, size_t size, uint8_t digest[kSha256Size])
{
    return gnutls_hash_fast(GNUTLS_DIG_SHA256, data, size, digest) == 0;
}

bool HmacSha256(const void* key, size_t keySize, const void* data, size_t size, uint8_t mac[kSha256Size])
{
    return gnutls_hmac_fast(GNUTLS_MAC_SHA256, key, keySize, data, size, mac) == 0;
}

bool RandomBytes(void* buffer, size_t size) { return gnutls_rnd(GNUTLS_RND_KEY, buffer, size) == 0; }

struct RsaSigningKey::State {
    gnutls_privkey_t key = nullptr;
    unsigned bits = 0;

    ~State()
    {
        if (key) gnutls_privkey_deinit(key);
    }
};

RsaSigningKey::RsaSigningKey() : state_(new State) {}

RsaSigningKey::~RsaSigningKey() = default;

bool RsaSigningKey::ImportPkcs1(const void* der, size_t size)
{
    state_.reset(new State);
    if (size > 0xFFFFFFFFu || gnutls_privkey_init(&state_->key) != 0) return false;
    gnutls_datum_t datum = {static_cast<unsigned char*>(const_cast<void*>(der)), static_cast<unsigned>(size)};
    unsigned bits = 0;
    // The DER decoder also knows other kinds of key: only RSA is kept.
    if (gnutls_privkey_import_x509_raw(state_->key, &datum, GNUTLS_X509_FMT_DER, nullptr, 0) != 0 ||
        gnutls_privkey_get_pk_algorithm(state_->key, &bits) != GNUTLS_PK_RSA) {
        state_.reset(new State);
        return false;
    }
    state_->bits = bits;
    return true;
}

unsigned RsaSigningKey::Bits() const { return state_->bits; }

bool RsaSigningKey::SignSha256(const void* data, size_t size, std::string& signature)
{
    signature.clear();
    if (!state_->key || size > 0xFFFFFFFFu) return false;
    gnutls_datum_t input = {static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<unsigned>(size)};
    gnutls_datum_t output = {nullptr, 0};
    if (gnutls_privkey_sign_data(state_->key, GNUTLS_DIG_SHA256, 0, &input, &output) != 0) return false;
    signature.assign(reinterpret_cast<const char*>(output.data), output.size);
    gnutls_free(output.data);
    return true;
}
