// The cryptography that a token request needs of the system: SHA-256,
// HMAC-SHA-256, random bytes for keys and identifiers, and an RSA private key
// that signs with RSASSA-PKCS1-v1_5 and SHA-256 (the JWT "RS256").
//
// The key comes in as the DER of a PKCS#1 RSAPrivateKey: the PEM armour and a
// PKCS#8 wrapping are taken off above this layer, the same way for both
// platforms. Windows: CNG (bcrypt), the key decoded by crypt32's
// PKCS_RSA_PRIVATE_KEY into a full private blob for BCryptImportKeyPair.
// POSIX: GnuTLS's hash, MAC, random and abstract private key. Each call fails
// with false and holds nothing of what it was given afterwards but the key
// object itself, which gives its memory back to the library when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr size_t kSha256Size = 32;

// SHA-256 of `size` bytes into `digest`.
bool Sha256(const void* data, size_t size, uint8_t digest[kSha256Size]);

// HMAC-SHA-256 of `size` bytes under the key into `mac`.
bool HmacSha256(const void* key, size_t keySize, const void* data, size_t size, uint8_t mac[kSha256Size]);

// `size` bytes from the system's cryptographic generator.
bool RandomBytes(void* buffer, size_t size);

class RsaSigningKey {
public:
    RsaSigningKey();
    ~RsaSigningKey();
    RsaSigningKey(const RsaSigningKey&) = delete;
    RsaSigningKey& operator=(const RsaSigningKey&) = delete;

    // Takes the key from the DER of an RSAPrivateKey (PKCS#1). False when the
    // bytes are no such key or the library refuses it.
    bool ImportPkcs1(const void* der, size_t size);
    // The modulus' length in bits; 0 without a key.
    unsigned Bits() const;
    // The RSASSA-PKCS1-v1_5 signature with SHA-256 of `size` bytes, replacing
    // what `signature` held.
    bool SignSha256(const void* data, size_t size, std::string& signature);

    struct State;

private:
    std::unique_ptr<State> state_;
};
