// The key file of a signed token request: a PEM file that holds an RSA
// private key, unencrypted, as PKCS#8 ("PRIVATE KEY") or PKCS#1 ("RSA PRIVATE
// KEY"), and optionally the key's certificate ("CERTIFICATE"). With the
// certificate, the key signs client assertions that name the certificate by
// its SHA-256 thumbprint (x5t#S256); without, it signs the assertion of a
// service account.
//
// The decoded key bytes live in buffers that are cleared when they go. A
// file is refused when it holds no private key block, when the key is
// encrypted or of another kind than RSA, or when it is shorter than 2048 bits.
#pragma once

#include <string>

#include "platform/crypto.h"

enum class KeyFileProblem {
    kNone,
    kNoPrivateKey,   // no PEM private key block, or one that does not decode
    kEncrypted,      // an encrypted private key: there is no pass phrase to give
    kWrongType,      // a private key of another kind than RSA
    kTooShort,       // fewer than kMinimumKeyBits
    kBadCertificate, // a CERTIFICATE block that does not decode
};

constexpr unsigned kMinimumKeyBits = 2048;

struct SigningKey {
    RsaSigningKey key;
    // The DER of the first certificate in the file; empty when there is none.
    std::string certificate;

    bool HasCertificate() const { return !certificate.empty(); }
    // The base64url SHA-256 thumbprint of the certificate (RFC 7515 4.1.8).
    std::string Thumbprint() const;
};

// Takes the key (and the certificate) out of the PEM text of a key file.
KeyFileProblem LoadSigningKey(const std::string& pem, SigningKey& signing);
