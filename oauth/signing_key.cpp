#include "oauth/signing_key.h"

#include <cstring>

#include "oauth/base64_text.h"
#include "oauth/der_reader.h"
#include "smtp/secret_text.h"

namespace {

// rsaEncryption, 1.2.840.113549.1.1.1.
const uint8_t kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

enum class BlockKind { kPkcs8, kPkcs1, kEncrypted, kOtherKey, kCertificate };

struct BlockLabel {
    const char* label;
    BlockKind kind;
};

// The labels of RFC 7468 and of the older PEM forms that OpenSSL still writes.
constexpr BlockLabel kLabels[] = {
    {"PRIVATE KEY", BlockKind::kPkcs8},
    {"RSA PRIVATE KEY", BlockKind::kPkcs1},
    {"ENCRYPTED PRIVATE KEY", BlockKind::kEncrypted},
    {"EC PRIVATE KEY", BlockKind::kOtherKey},
    {"DSA PRIVATE KEY", BlockKind::kOtherKey},
    {"OPENSSH PRIVATE KEY", BlockKind::kOtherKey},
    {"CERTIFICATE", BlockKind::kCertificate},
};

struct PemBlock {
    BlockKind kind;
    const char* body;
    size_t length;
};

const BlockLabel* FindLabel(const std::string& label)
{
    for (const BlockLabel& known : kLabels)
        if (label == known.label) return &known;
    return nullptr;
}

// The next block of a known label from `at` on; false when there is none.
bool NextBlock(const std::string& pem, size_t& at, PemBlock& block)
{
    static const char kBegin[] = "-----BEGIN ";
    static const char kDashes[] = "-----";
    for (;;) {
        size_t begin = pem.find(kBegin, at);
        if (begin == std::string::npos) return false;
        size_t labelStart = begin + sizeof kBegin - 1;
        size_t labelEnd = pem.find(kDashes, labelStart);
        if (labelEnd == std::string::npos) return false;
        std::string label = pem.substr(labelStart, labelEnd - labelStart);
        std::string end = "-----END " + label + kDashes;
        size_t bodyStart = labelEnd + sizeof kDashes - 1;
        size_t bodyEnd = pem.find(end, bodyStart);
        if (bodyEnd == std::string::npos) return false;
        at = bodyEnd + end.size();
        const BlockLabel* known = FindLabel(label);
        if (!known) continue;
        block = {known->kind, pem.data() + bodyStart, bodyEnd - bodyStart};
        return true;
    }
}

bool DecodeBlock(const PemBlock& block, SecretText& der)
{
    der.Text().reserve(block.length / 4 * 3 + 3);
    return DecodeBase64(block.body, block.length, der.Text());
}

// The RSAPrivateKey inside a PrivateKeyInfo (RFC 5208 5), when its algorithm is RSA.
KeyFileProblem UnwrapPkcs8(const std::string& der, der::Element& rsaKey)
{
    der::Reader outer(der.data(), der.size());
    der::Element info, version, algorithm, oid;
    if (!outer.Expect(der::kSequence, info)) return KeyFileProblem::kNoPrivateKey;
    der::Reader fields(info);
    if (!fields.Expect(der::kInteger, version) || !fields.Expect(der::kSequence, algorithm))
        return KeyFileProblem::kNoPrivateKey;
    der::Reader identifier(algorithm);
    if (!identifier.Expect(der::kObjectIdentifier, oid)) return KeyFileProblem::kNoPrivateKey;
    if (!der::IsIdentifier(oid, kRsaEncryption, sizeof kRsaEncryption)) return KeyFileProblem::kWrongType;
    if (!fields.Expect(der::kOctetString, rsaKey)) return KeyFileProblem::kNoPrivateKey;
    return KeyFileProblem::kNone;
}

KeyFileProblem ImportKey(const PemBlock& block, RsaSigningKey& key)
{
    switch (block.kind) {
    case BlockKind::kEncrypted: return KeyFileProblem::kEncrypted;
    case BlockKind::kOtherKey: return KeyFileProblem::kWrongType;
    default: break;
    }
    SecretText der;
    if (!DecodeBlock(block, der)) return KeyFileProblem::kNoPrivateKey;
    der::Element rsaKey{der::kSequence, reinterpret_cast<const uint8_t*>(der.Data()), der.Size()};
    if (block.kind == BlockKind::kPkcs8) {
        KeyFileProblem unwrapped = UnwrapPkcs8(der.Text(), rsaKey);
        if (unwrapped != KeyFileProblem::kNone) return unwrapped;
    }
    if (!key.ImportPkcs1(rsaKey.value, rsaKey.length)) return KeyFileProblem::kNoPrivateKey;
    if (key.Bits() < kMinimumKeyBits) return KeyFileProblem::kTooShort;
    return KeyFileProblem::kNone;
}

} // namespace

std::string SigningKey::Thumbprint() const
{
    uint8_t digest[kSha256Size];
    std::string text;
    if (Sha256(certificate.data(), certificate.size(), digest)) AppendBase64Url(digest, sizeof digest, text);
    return text;
}

KeyFileProblem LoadSigningKey(const std::string& pem, SigningKey& signing)
{
    signing.certificate.clear();
    bool haveKey = false;
    size_t at = 0;
    PemBlock block{};
    // The first private key and the first certificate count; later ones are
    // a chain or left-overs that no grant uses.
    while (NextBlock(pem, at, block)) {
        if (block.kind == BlockKind::kCertificate) {
            if (signing.HasCertificate()) continue;
            SecretText der;
            if (!DecodeBlock(block, der) || der.Empty()) return KeyFileProblem::kBadCertificate;
            signing.certificate = der.Text();
            continue;
        }
        if (haveKey) continue;
        KeyFileProblem imported = ImportKey(block, signing.key);
        if (imported != KeyFileProblem::kNone) return imported;
        haveKey = true;
    }
    return haveKey ? KeyFileProblem::kNone : KeyFileProblem::kNoPrivateKey;
}
