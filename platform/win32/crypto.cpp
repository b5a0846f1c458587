// SHA-256, HMAC, random bytes and RS256 signatures over CNG (bcrypt.dll),
// the key decoded by crypt32. Only system DLLs.
//
// crypt32 decodes a PKCS#1 RSAPrivateKey into CryptoAPI's PRIVATEKEYBLOB,
// whose numbers are little-endian; CNG takes a BCRYPT_RSAFULLPRIVATE_BLOB,
// whose numbers are big-endian, so each number is turned around on the way.
// (Wine's crypt32 cannot decode a PKCS#8 PrivateKeyInfo, which is why the
// unwrapping happens above this layer.)
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <vector>

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider, closed when it goes.
class Provider {
public:
    Provider(const wchar_t* algorithm, ULONG flags)
    {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags))) handle_ = nullptr;
    }
    ~Provider()
    {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// One hash or MAC with SHA-256; without a key a plain hash.
bool HashSha256(const void* key, size_t keySize, const void* data, size_t size, uint8_t out[kSha256Size])
{
    if (keySize > 0xFFFFFFFFu || size > 0xFFFFFFFFu) return false;
    Provider provider(BCRYPT_SHA256_ALGORITHM, key ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
    if (!provider.Get()) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no object buffer given, CNG keeps the hash object itself.
    if (!Succeeded(BCryptCreateHash(provider.Get(), &hash, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                                    static_cast<ULONG>(keySize), 0)))
        return false;
    bool done =
        Succeeded(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0)) &&
        Succeeded(BCryptFinishHash(hash, out, kSha256Size, 0));
    BCryptDestroyHash(hash);
    return done;
}

// Appends `size` little-endian bytes of `from` as a big-endian number.
void AppendReversed(std::vector<uint8_t>& blob, const uint8_t* from, size_t size)
{
    for (size_t i = size; i > 0; --i) blob.push_back(from[i - 1]);
}

void ClearBlob(std::vector<uint8_t>& blob)
{
    volatile uint8_t* bytes = blob.data();
    for (size_t i = 0; i < blob.size(); ++i) bytes[i] = 0;
}

// The CNG full private blob of a CryptoAPI PRIVATEKEYBLOB, empty when the
// blob is not one.
std::vector<uint8_t> FullPrivateBlob(const uint8_t* legacy, DWORD size)
{
    std::vector<uint8_t> blob;
    if (size < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) return blob;
    RSAPUBKEY header;
    memcpy(&header, legacy + sizeof(BLOBHEADER), sizeof header);
    const size_t modulus = header.bitlen / 8;
    const size_t prime = header.bitlen / 16;
    if (header.magic != 0x32415352 /* "RSA2" */ || modulus == 0 ||
        size < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus * 2 + prime * 5)
        return blob;
    uint8_t exponent[4] = {static_cast<uint8_t>(header.pubexp >> 24), static_cast<uint8_t>(header.pubexp >> 16),
                           static_cast<uint8_t>(header.pubexp >> 8), static_cast<uint8_t>(header.pubexp)};
    size_t skip = 0;
    while (skip < 3 && exponent[skip] == 0) ++skip;
    BCRYPT_RSAKEY_BLOB head = {};
    head.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
    head.BitLength = header.bitlen;
    head.cbPublicExp = static_cast<ULONG>(4 - skip);
    head.cbModulus = static_cast<ULONG>(modulus);
    head.cbPrime1 = head.cbPrime2 = static_cast<ULONG>(prime);
    blob.reserve(sizeof head + 4 + modulus * 2 + prime * 5);
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&head);
    blob.insert(blob.end(), h, h + sizeof head);
    blob.insert(blob.end(), exponent + skip, exponent + 4);
    // The legacy order is the CNG order: modulus, both primes, both exponents,
    // the coefficient, the private exponent.
    const uint8_t* number = legacy + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    const size_t sizes[] = {modulus, prime, prime, prime, prime, prime, modulus};
    for (size_t length : sizes) {
        AppendReversed(blob, number, length);
        number += length;
    }
    return blob;
}

} // namespace

bool Sha256(const void* data, size_t size, uint8_t digest[kSha256Size])
{
    return HashSha256(nullptr, 0, data, size, digest);
}

bool HmacSha256(const void* key, size_t keySize, const void* data, size_t size, uint8_t mac[kSha256Size])
{
    // A key of no bytes is still a key: the provider must be the HMAC one.
    static const uint8_t kNoKey = 0;
    return HashSha256(keySize ? key : &kNoKey, keySize, data, size, mac);
}

bool RandomBytes(void* buffer, size_t size)
{
    if (size > 0xFFFFFFFFu) return false;
    return Succeeded(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

struct RsaSigningKey::State {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    unsigned bits = 0;

    ~State()
    {
        if (key) BCryptDestroyKey(key);
        if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    }
};

RsaSigningKey::RsaSigningKey() : state_(new State) {}

RsaSigningKey::~RsaSigningKey() = default;

bool RsaSigningKey::ImportPkcs1(const void* der, size_t size)
{
    state_.reset(new State);
    if (size > 0xFFFFFFFFu) return false;
    BYTE* legacy = nullptr;
    DWORD legacySize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
                             static_cast<const BYTE*>(der), static_cast<DWORD>(size), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &legacy, &legacySize))
        return false;
    std::vector<uint8_t> blob = FullPrivateBlob(legacy, legacySize);
    SecureZeroMemory(legacy, legacySize);
    LocalFree(legacy);
    bool imported = !blob.empty() &&
                    Succeeded(BCryptOpenAlgorithmProvider(&state_->provider, BCRYPT_RSA_ALGORITHM, nullptr, 0)) &&
                    Succeeded(BCryptImportKeyPair(state_->provider, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &state_->key,
                                                  blob.data(), static_cast<ULONG>(blob.size()), 0));
    if (imported) state_->bits = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob.data())->BitLength;
    ClearBlob(blob);
    if (!imported) state_.reset(new State);
    return imported;
}

unsigned RsaSigningKey::Bits() const { return state_->bits; }

bool RsaSigningKey::SignSha256(const void* data, size_t size, std::string& signature)
{
    signature.clear();
    uint8_t digest[kSha256Size];
    if (!state_->key || !Sha256(data, size, digest)) return false;
    BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
    ULONG length = 0;
    if (!Succeeded(BCryptSignHash(state_->key, &padding, digest, sizeof digest, nullptr, 0, &length, BCRYPT_PAD_PKCS1)))
        return false;
    signature.resize(length);
    if (!Succeeded(BCryptSignHash(state_->key, &padding, digest, sizeof digest, reinterpret_cast<PUCHAR>(&signature[0]),
                                  length, &length, BCRYPT_PAD_PKCS1))) {
        signature.clear();
        return false;
    }
    signature.resize(length);
    return true;
}
