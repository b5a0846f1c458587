// The TLS channel over Schannel through SSPI, with the server's certificate
// checked by our own code with crypt32. Schannel's own validation is off
// (SCH_CRED_MANUAL_CRED_VALIDATION): Wine's accepts any certificate, and the
// same check on every Windows keeps one behaviour. The check builds the chain
// (with the CA file's certificates as the only roots when one is given), reads
// the chain's error status itself, since Wine's SSL policy passes a chain whose
// issuer was never found, and then asks the SSL policy about the name and the
// use. An IP literal is matched by our code against the certificate's
// addresses: Wine's policy matches none.
//
// Only system DLLs: secur32, crypt32, ws2_32 (the IP literal's parsing).
#define SECURITY_WIN32
#include "platform/tls.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#define SCHANNEL_USE_BLACKLISTS // declares SCH_CREDENTIALS, which TLS 1.3 needs
#include <schannel.h>
#include <security.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/certificate_policy.h"
#include "platform/tls_ca_file.h"

namespace {

constexpr char kAlertRecord = 21;
constexpr DWORD kIgnoreNameInPolicy = 0x00001000; // SECURITY_FLAG_IGNORE_CERT_CN_INVALID
constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                  ISC_REQ_MANUAL_CRED_VALIDATION;

// The layout of CERT_CHAIN_ENGINE_CONFIG since Windows 8 (88 bytes); the
// Windows 7 layout (80 bytes) is the same without the last member. Wine takes
// only the shorter one.
struct ChainEngineConfig8 {
    CERT_CHAIN_ENGINE_CONFIG windows7;
    DWORD dwExclusiveFlags;
};
static_assert(sizeof(CERT_CHAIN_ENGINE_CONFIG) == 80, "the Windows 7 layout");
static_assert(sizeof(ChainEngineConfig8) == 88, "the Windows 8 layout");

std::string Utf8(const wchar_t* text, int length = -1)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back(); // the terminator
    return out;
}

// Windows' own texts of the security codes a handshake or a record may end
// with, for a system that has none (Wine's message table lacks them).
struct KnownText {
    SECURITY_STATUS code;
    const char* text;
};

constexpr KnownText kSecurityTexts[] = {
    {SEC_E_UNSUPPORTED_FUNCTION, "The function requested is not supported"},
    {SEC_E_INTERNAL_ERROR, "The Local Security Authority cannot be contacted"},
    {SEC_E_INVALID_TOKEN, "The token supplied to the function is invalid"},
    {SEC_E_MESSAGE_ALTERED, "The message or signature supplied for verification has been altered"},
    {SEC_E_WRONG_PRINCIPAL, "The target principal name is incorrect."},
    {SEC_E_ILLEGAL_MESSAGE, "The message received was unexpected or badly formatted."},
    {SEC_E_CERT_UNKNOWN, "An unknown error occurred while processing the certificate."},
    {SEC_E_DECRYPT_FAILURE, "The specified data could not be decrypted."},
    {SEC_I_RENEGOTIATE, "The context data must be renegotiated with the peer."},
    {SEC_E_ALGORITHM_MISMATCH,
     "The client and server cannot communicate, because they do not possess a common algorithm."},
};

const char* KnownSecurityText(DWORD code)
{
    for (const KnownText& entry : kSecurityTexts)
        if (static_cast<DWORD>(entry.code) == code) return entry.text;
    return nullptr;
}

// The system's text for a code, with the code: "text (0x80090326)".
std::string CodeText(DWORD code, const char* fallback = nullptr)
{
    wchar_t* text = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0) {
        while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
            --length;
        out = Utf8(text, static_cast<int>(length));
    }
    if (text) LocalFree(text);
    if (out.empty() && !fallback) fallback = KnownSecurityText(code);
    if (out.empty()) out = fallback ? fallback : "error";
    char number[24];
    std::snprintf(number, sizeof number, " (0x%08lX)", static_cast<unsigned long>(code));
    return out + number;
}

struct ProtocolName {
    DWORD bits;
    const char* name;
    bool acceptable;
};

constexpr ProtocolName kProtocolNames[] = {
    {SP_PROT_SSL2_CLIENT, "SSL 2.0", false},   {SP_PROT_SSL3_CLIENT, "SSL 3.0", false},
    {SP_PROT_TLS1_0_CLIENT, "TLS 1.0", false}, {SP_PROT_TLS1_1_CLIENT, "TLS 1.1", false},
    {SP_PROT_TLS1_2_CLIENT, "TLS 1.2", true},  {SP_PROT_TLS1_3_CLIENT, "TLS 1.3", true},
};

// The chain's error bits, in the order their problem is reported when several
// come together, with the system's code for the text. Revocation is not
// checked, so its "unknown" bits mean nothing here.
struct ChainProblem {
    DWORD bits;
    TlsCertificateProblem problem;
    DWORD code;
    const char* fallback; // Windows' own text, for a system that has none
};

constexpr ChainProblem kChainProblems[] = {
    {CERT_TRUST_IS_PARTIAL_CHAIN, TlsCertificateProblem::kIncompleteChain, static_cast<DWORD>(CERT_E_CHAINING),
     "A certificate chain could not be built to a trusted root authority."},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, TlsCertificateProblem::kUntrusted, static_cast<DWORD>(CERT_E_UNTRUSTEDROOT),
     "A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider."},
    {CERT_TRUST_IS_NOT_TIME_VALID, TlsCertificateProblem::kExpired, static_cast<DWORD>(CERT_E_EXPIRED),
     "A required certificate is not within its validity period when verifying against the current system clock or the timestamp in the signed file."},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, TlsCertificateProblem::kOther, static_cast<DWORD>(CERT_E_WRONG_USAGE),
     "The certificate is not valid for the requested usage."},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT,
     TlsCertificateProblem::kOther, static_cast<DWORD>(CERT_E_INVALID_NAME),
     "The certificate has an invalid name. The name is not included in the permitted list or is explicitly excluded."},
};

constexpr DWORD kIgnoredChainBits = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// The SSL policy's verdicts.
struct PolicyProblem {
    DWORD code;
    TlsCertificateProblem problem;
    const char* fallback;
};

constexpr PolicyProblem kPolicyProblems[] = {
    {static_cast<DWORD>(CERT_E_CN_NO_MATCH), TlsCertificateProblem::kWrongName,
     "The certificate's CN name does not match the passed value."},
    {static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), TlsCertificateProblem::kUntrusted, kChainProblems[1].fallback},
    {static_cast<DWORD>(CERT_E_CHAINING), TlsCertificateProblem::kIncompleteChain, kChainProblems[0].fallback},
    {static_cast<DWORD>(CERT_E_EXPIRED), TlsCertificateProblem::kExpired, kChainProblems[2].fallback},
    {static_cast<DWORD>(CERT_E_WRONG_USAGE), TlsCertificateProblem::kOther, kChainProblems[3].fallback},
};

// An IPv4 or IPv6 literal's bytes, none for a host name.
std::vector<BYTE> AddressBytes(const std::wstring& name)
{
    BYTE address[16];
    if (InetPtonW(AF_INET, name.c_str(), address) == 1) return std::vector<BYTE>(address, address + 4);
    if (InetPtonW(AF_INET6, name.c_str(), address) == 1) return std::vector<BYTE>(address, address + 16);
    return {};
}

bool CertificateHoldsAddress(PCCERT_CONTEXT certificate, const std::vector<BYTE>& address)
{
    PCERT_EXTENSION extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                  certificate->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!extension || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
                std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
    }
    LocalFree(names);
    return found;
}

// The certificates of a PEM file, each between its BEGIN and END lines.
std::vector<std::vector<BYTE>> PemCertificates(const std::string& text)
{
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<std::vector<BYTE>> found;
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        end += kEnd.size();
        DWORD size = 0;
        const char* pem = text.data() + at;
        DWORD length = static_cast<DWORD>(end - at);
        if (CryptStringToBinaryA(pem, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            std::vector<BYTE> der(size);
            if (CryptStringToBinaryA(pem, length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
                found.push_back(der);
        }
        at = end;
    }
    return found;
}

// The parts of a name as Windows writes them, "CN=\"a b\", O=c" (Wine quotes
// some values even when told not to), as RFC 4514 writes them: "CN=a b,O=c".
std::string Unquoted(const std::string& text)
{
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            out += '"';
            ++i;
        } else if (c == '"' && (quoted || (!out.empty() && out.back() == '='))) {
            quoted = !quoted;
        } else if (!quoted && c == ',' && i + 1 < text.size() && text[i + 1] == ' ') {
            out += ',';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A distinguished name as "CN=leaf,O=maker": the most specific part first, as
// RFC 4514 writes it and GnuTLS prints it.
std::string NameText(const CERT_NAME_BLOB& name)
{
    CERT_NAME_BLOB copy = name;
    constexpr DWORD kType =
        CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_COMMA_FLAG | CERT_NAME_STR_NO_QUOTING_FLAG;
    DWORD size = CertNameToStrW(X509_ASN_ENCODING, &copy, kType, nullptr, 0);
    if (size <= 1) return "?";
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &copy, kType, &text[0], size);
    return Unquoted(Utf8(text.c_str()));
}

// The decoded value of an extension, freed with LocalFree; null without one.
template <typename T>
T* DecodedExtension(PCCERT_CONTEXT certificate, const char* oid, LPCSTR type)
{
    PCERT_EXTENSION extension =
        CertFindExtension(oid, certificate->pCertInfo->cExtension, certificate->pCertInfo->rgExtension);
    T* value = nullptr;
    DWORD size = 0;
    if (!extension || !CryptDecodeObjectEx(X509_ASN_ENCODING, type, extension->Value.pbData, extension->Value.cbData,
                                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &value, &size))
        return nullptr;
    return value;
}

bool IsAuthority(PCCERT_CONTEXT certificate)
{
    auto* constraints =
        DecodedExtension<CERT_BASIC_CONSTRAINTS2_INFO>(certificate, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2);
    bool authority = constraints && constraints->fCA;
    if (constraints) LocalFree(constraints);
    return authority;
}

void ReadKeyUsages(PCCERT_CONTEXT certificate, CertificateFacts& facts)
{
    auto* usages = DecodedExtension<CERT_ENHKEY_USAGE>(certificate, szOID_ENHANCED_KEY_USAGE, X509_ENHANCED_KEY_USAGE);
    if (!usages) return;
    facts.hasKeyUsages = true;
    for (DWORD i = 0; i < usages->cUsageIdentifier; ++i) {
        const char* oid = usages->rgpszUsageIdentifier[i];
        facts.serverAuth = facts.serverAuth || std::strcmp(oid, szOID_PKIX_KP_SERVER_AUTH) == 0 ||
                           std::strcmp(oid, "2.5.29.37.0") == 0; // any purpose
    }
    LocalFree(usages);
}

void ReadDnsNames(PCCERT_CONTEXT certificate, CertificateFacts& facts)
{
    auto* names = DecodedExtension<CERT_ALT_NAME_INFO>(certificate, szOID_SUBJECT_ALT_NAME2, X509_ALTERNATE_NAME);
    for (DWORD i = 0; names && i < names->cAltEntry; ++i)
        if (names->rgAltEntry[i].dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
            facts.dnsNames.push_back(Utf8(names->rgAltEntry[i].pwszDNSName));
    if (names) LocalFree(names);
    if (!facts.dnsNames.empty()) return;
    wchar_t common[256];
    char oid[] = szOID_COMMON_NAME;
    if (CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, oid, common, 256) > 1)
        facts.dnsNames.push_back(Utf8(common));
}

// The curve of an EC key, from its parameters: the curve's OID in DER.
unsigned CurveBitsOf(const CERT_PUBLIC_KEY_INFO& key)
{
    const CRYPT_OBJID_BLOB& parameters = key.Algorithm.Parameters;
    char* oid = nullptr;
    DWORD size = 0;
    if (!parameters.pbData || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, parameters.pbData,
                                                   parameters.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &oid, &size))
        return 0;
    unsigned bits = CurveBits(*reinterpret_cast<LPSTR*>(oid));
    LocalFree(oid);
    return bits;
}

CertificateFacts FactsOf(PCCERT_CONTEXT certificate, bool leaf)
{
    const CERT_INFO& info = *certificate->pCertInfo;
    CertificateFacts facts;
    facts.subject = NameText(info.Subject);
    facts.signatureOid = info.SignatureAlgorithm.pszObjId ? info.SignatureAlgorithm.pszObjId : "";
    facts.keyOid = info.SubjectPublicKeyInfo.Algorithm.pszObjId ? info.SubjectPublicKeyInfo.Algorithm.pszObjId : "";
    CERT_PUBLIC_KEY_INFO key = info.SubjectPublicKeyInfo;
    facts.keyBits = CertGetPublicKeyLength(X509_ASN_ENCODING, &key);
    if (facts.keyBits == 0 && facts.keyOid == szOID_ECC_PUBLIC_KEY)
        facts.keyBits = CurveBitsOf(info.SubjectPublicKeyInfo); // a system that does not size EC keys
    ReadKeyUsages(certificate, facts);
    facts.isAuthority = IsAuthority(certificate);
    if (leaf) ReadDnsNames(certificate, facts);
    return facts;
}

// The facts of the chain the engine built, leaf first; its last element is
// the trust anchor when the chain reached a trusted root.
std::vector<CertificateFacts> PolicyChain(const CERT_CHAIN_CONTEXT* chain)
{
    std::vector<CertificateFacts> facts;
    if (chain->cChain == 0) return facts;
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    for (DWORD i = 0; i < simple.cElement; ++i) facts.push_back(FactsOf(simple.rgpElement[i]->pCertContext, i == 0));
    bool reachedRoot =
        !(chain->TrustStatus.dwErrorStatus & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) &&
        simple.cElement > 0 &&
        (simple.rgpElement[simple.cElement - 1]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
    if (reachedRoot) facts.back().trustAnchor = true;
    return facts;
}

// Where a chain with an unknown issuer ends: the server sent it up to an
// authority (an intermediate under a root, or a root itself) whose issuer is
// not trusted; or it left out an issuer after its leaf, which it should have
// sent. The text names the issuer either way.
TlsCertificateProblem ChainEndProblem(const CERT_CHAIN_CONTEXT* chain, std::string& detail)
{
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return TlsCertificateProblem::kIncompleteChain;
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    PCCERT_CONTEXT last = simple.rgpElement[simple.cElement - 1]->pCertContext;
    std::string issuer = NameText(last->pCertInfo->Issuer);
    bool selfSigned = simple.rgpElement[simple.cElement - 1]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED;
    if (IsAuthority(last) || selfSigned) {
        detail = "the chain ends in \"" + issuer + "\", which is not trusted";
        return TlsCertificateProblem::kUntrusted;
    }
    detail = "the issuer \"" + issuer + "\" of \"" + NameText(last->pCertInfo->Subject) + "\" was not sent";
    return TlsCertificateProblem::kIncompleteChain;
}

} // namespace

struct TlsChannel::State {
    CredHandle credentials = {};
    bool haveCredentials = false;
    CtxtHandle context = {};
    bool haveContext = false;
    bool established = false;
    bool tls13 = false;      // negotiated TLS 1.3, where handshake messages follow the handshake
    std::wstring serverName; // empty for an IP literal: no server name goes out
    std::wstring checkName;
    std::vector<BYTE> checkAddress;
    HCERTSTORE roots = nullptr;
    HCERTCHAINENGINE engine = nullptr; // none: the system's
    SecPkgContext_StreamSizes sizes = {};
    std::string input;  // received, not yet taken by Schannel
    std::string output; // produced while reading, handed out with the next records
    std::string reason;

    ~State()
    {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
        if (engine) CertFreeCertificateChainEngine(engine);
        if (roots) CertCloseStore(roots, 0);
    }

    bool Fail(SECURITY_STATUS status)
    {
        reason = CodeText(static_cast<DWORD>(status));
        return false;
    }

    bool FailLast() { return Fail(static_cast<SECURITY_STATUS>(GetLastError())); }

    bool CreateEngine()
    {
        ChainEngineConfig8 config = {};
        config.windows7.hExclusiveRoot = roots;
        config.windows7.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
        for (DWORD size : {DWORD(sizeof(ChainEngineConfig8)), DWORD(sizeof(CERT_CHAIN_ENGINE_CONFIG))}) {
            config.windows7.cbSize = size;
            if (CertCreateCertificateChainEngine(&config.windows7, &engine)) return true;
        }
        return FailLast();
    }

    // The CA file's certificates become the engine's only roots.
    bool LoadRoots(const std::u16string& path)
    {
        std::string text;
        if (!ReadCaFile(path, text, reason)) return false;
        roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
        if (!roots) return FailLast();
        int added = 0;
        for (const std::vector<BYTE>& der : PemCertificates(text))
            added += CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                                      CERT_STORE_ADD_ALWAYS, nullptr)
                         ? 1
                         : 0;
        if (added == 0) {
            reason = "The CA file holds no certificate.";
            return false;
        }
        return CreateEngine();
    }

    SECURITY_STATUS Acquire(void* authData)
    {
        TimeStamp expiry;
        SECURITY_STATUS status =
            AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                      authData, nullptr, nullptr, &credentials, &expiry);
        haveCredentials = status == SEC_E_OK;
        return status;
    }

    // The newer structure (Windows 10 1809 and later) is the only one that can
    // ask for TLS 1.3; the older one, for every other system, asks for TLS 1.2.
    // Protocols below 1.2 are refused again after the handshake, for not every
    // implementation honours these masks.
    bool AcquireCredentials()
    {
        constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        TLS_PARAMETERS parameters = {};
        parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
        SCH_CREDENTIALS current = {};
        current.dwVersion = SCH_CREDENTIALS_VERSION;
        current.dwFlags = kFlags;
        current.cTlsParameters = 1;
        current.pTlsParameters = &parameters;
        if (Acquire(&current) == SEC_E_OK) return true;
        SCHANNEL_CRED older = {};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        older.dwFlags = kFlags;
        SECURITY_STATUS status = Acquire(&older);
        return status == SEC_E_OK || Fail(status);
    }

    static void TakeToken(SecBuffer& buffer, std::string& out)
    {
        if (buffer.pvBuffer && buffer.cbBuffer > 0)
            out.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        if (buffer.pvBuffer) FreeContextBuffer(buffer.pvBuffer);
        buffer.pvBuffer = nullptr;
    }

    // One InitializeSecurityContext over the input held; what it did not take
    // (SECBUFFER_EXTRA) stays for the next step.
    SECURITY_STATUS Step(std::string& out)
    {
        SecBuffer in[2] = {{static_cast<ULONG>(input.size()), SECBUFFER_TOKEN, &input[0]},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        SecBuffer outBuffers[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 2, outBuffers};
        ULONG attributes = 0;
        SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials, haveContext ? &context : nullptr,
            serverName.empty() ? nullptr : const_cast<wchar_t*>(serverName.c_str()), kContextRequest, 0, 0,
            haveContext && !input.empty() ? &inDesc : nullptr, 0, &context, &outDesc, &attributes, nullptr);
        haveContext = haveContext || status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                      (outBuffers[0].pvBuffer && outBuffers[0].cbBuffer > 0);
        TakeToken(outBuffers[0], out);
        TakeToken(outBuffers[1], out);
        if (status != SEC_E_INCOMPLETE_MESSAGE) {
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= input.size())
                input.erase(0, input.size() - in[1].cbBuffer);
            else input.clear();
        }
        return status;
    }

    bool Established()
    {
        established = true;
        SecPkgContext_ConnectionInfo info = {};
        tls13 = QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK &&
                (info.dwProtocol & SP_PROT_TLS1_3_CLIENT);
        SECURITY_STATUS status = QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
        return status == SEC_E_OK || Fail(status);
    }

    TlsVerdict ProblemOfChain(const CERT_CHAIN_CONTEXT* chain) const
    {
        DWORD bits = chain->TrustStatus.dwErrorStatus & ~kIgnoredChainBits;
        for (const ChainProblem& entry : kChainProblems) {
            if (!(bits & entry.bits)) continue;
            TlsVerdict verdict = {entry.problem, CodeText(entry.code, entry.fallback)};
            std::string detail;
            if (entry.problem == TlsCertificateProblem::kIncompleteChain ||
                entry.problem == TlsCertificateProblem::kUntrusted)
                verdict.problem = ChainEndProblem(chain, detail);
            if (!detail.empty()) verdict.reason += ": " + detail;
            return verdict;
        }
        if (bits)
            return {TlsCertificateProblem::kOther,
                    CodeText(static_cast<DWORD>(CERT_E_CHAINING), kChainProblems[0].fallback)};
        return {TlsCertificateProblem::kNone, ""};
    }

    TlsVerdict ProblemOfPolicy(const CERT_CHAIN_CONTEXT* chain)
    {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = checkAddress.empty() ? 0 : kIgnoreNameInPolicy;
        ssl.pwszServerName = const_cast<wchar_t*>(checkName.c_str());
        CERT_CHAIN_POLICY_PARA para = {};
        para.cbSize = sizeof para;
        // The trust is already judged from the chain itself; an exclusive root
        // is no root of the system's, which the policy would hold against it.
        para.dwFlags = roots ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
        para.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status))
            return {TlsCertificateProblem::kOther, CodeText(GetLastError())};
        if (status.dwError == 0) return {TlsCertificateProblem::kNone, ""};
        for (const PolicyProblem& entry : kPolicyProblems)
            if (status.dwError == entry.code) return {entry.problem, CodeText(entry.code, entry.fallback)};
        return {TlsCertificateProblem::kOther, CodeText(status.dwError)};
    }
};

TlsChannel::TlsChannel() : state_(new State) {}

TlsChannel::~TlsChannel() = default;

bool TlsChannel::Open(const TlsPeer& peer)
{
    State& s = *state_;
    s.checkName.assign(peer.checkName.begin(), peer.checkName.end());
    s.checkAddress = AddressBytes(s.checkName);
    std::wstring serverName(peer.serverName.begin(), peer.serverName.end());
    if (AddressBytes(serverName).empty()) // no address goes out as the server name
        s.serverName = serverName;
    if (!peer.caFile.empty() && !s.LoadRoots(peer.caFile)) return false;
    return s.AcquireCredentials();
}

TlsStep TlsChannel::Handshake(const void* input, size_t size, std::string& out)
{
    State& s = *state_;
    s.input.append(static_cast<const char*>(input), size);
    if (s.established) return TlsStep::kDone;
    if (s.haveContext && s.input.empty()) return TlsStep::kNeedInput;
    for (;;) {
        SECURITY_STATUS status = s.Step(out);
        switch (status) {
        case SEC_E_OK: return s.Established() ? TlsStep::kDone : TlsStep::kFailed;
        case SEC_E_INCOMPLETE_MESSAGE: return TlsStep::kNeedInput;
        case SEC_I_CONTINUE_NEEDED:
        case SEC_I_INCOMPLETE_CREDENTIALS: // a request for a client certificate: go on without one
            if (s.input.empty()) return TlsStep::kNeedInput;
            break; // the rest of the flight is already here
        default: s.Fail(status); return TlsStep::kFailed;
        }
    }
}

TlsVerdict TlsChannel::Verify()
{
    State& s = *state_;
    PCCERT_CONTEXT certificate = nullptr;
    SECURITY_STATUS status = QueryContextAttributesW(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || !certificate) {
        s.Fail(status);
        return {TlsCertificateProblem::kOther, s.reason};
    }
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The intermediates come from the store of what the server sent; no URL is
    // fetched, so that the check waits on nothing outside the session's bounds.
    TlsVerdict verdict;
    if (!CertGetCertificateChain(s.engine, certificate, nullptr, certificate->hCertStore, &para,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain)) {
        verdict = {TlsCertificateProblem::kOther, CodeText(GetLastError())};
    } else {
        verdict = s.ProblemOfChain(chain);
        if (verdict.problem == TlsCertificateProblem::kNone) verdict = s.ProblemOfPolicy(chain);
        if (verdict.problem == TlsCertificateProblem::kNone && !s.checkAddress.empty() &&
            !CertificateHoldsAddress(certificate, s.checkAddress))
            verdict = {TlsCertificateProblem::kWrongName,
                       CodeText(static_cast<DWORD>(CERT_E_CN_NO_MATCH), kPolicyProblems[0].fallback)};
        if (PolicyJudges(verdict.problem)) {
            TlsVerdict policy = CheckCertificatePolicy(PolicyChain(chain), Utf8(s.checkName.c_str()));
            if (policy.problem != TlsCertificateProblem::kNone) verdict = policy;
        }
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(certificate);
    s.reason = verdict.reason;
    return verdict;
}

TlsProtocolCheck TlsChannel::CheckProtocol() const
{
    SecPkgContext_ConnectionInfo info = {};
    if (QueryContextAttributesW(&state_->context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
        return {false, "unknown"};
    for (const ProtocolName& entry : kProtocolNames)
        if (info.dwProtocol & entry.bits) return {entry.acceptable, entry.name};
    char name[32];
    std::snprintf(name, sizeof name, "protocol 0x%lX", static_cast<unsigned long>(info.dwProtocol));
    return {false, name};
}

bool TlsChannel::Encrypt(const void* data, size_t size, std::string& out)
{
    State& s = *state_;
    if (!s.established) {
        s.reason = "The handshake is not complete.";
        return false;
    }
    out += s.output;
    s.output.clear();
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        size_t chunk = size < s.sizes.cbMaximumMessage ? size : s.sizes.cbMaximumMessage;
        // The record is made in place at the end of `out`: header, data, trailer.
        size_t start = out.size();
        out.resize(start + s.sizes.cbHeader + chunk + s.sizes.cbTrailer);
        char* record = &out[start];
        std::memcpy(record + s.sizes.cbHeader, bytes, chunk);
        SecBuffer buffers[4] = {{s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                                {static_cast<ULONG>(chunk), SECBUFFER_DATA, record + s.sizes.cbHeader},
                                {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + s.sizes.cbHeader + chunk},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            out.resize(start);
            return s.Fail(status);
        }
        out.resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

TlsRead TlsChannel::Decrypt(const void* input, size_t size, std::string& plain)
{
    State& s = *state_;
    s.input.append(static_cast<const char*>(input), size);
    if (!s.established) {
        s.reason = "The handshake is not complete.";
        return TlsRead::kFailed;
    }
    while (!s.input.empty()) {
        SecBuffer buffers[4] = {{static_cast<ULONG>(s.input.size()), SECBUFFER_DATA, &s.input[0]},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        // Up to TLS 1.2 the header shows an alert for what it is.
        bool alert = s.input[0] == kAlertRecord;
        SECURITY_STATUS status = DecryptMessage(&s.context, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) return TlsRead::kData;
        if (status == SEC_I_CONTEXT_EXPIRED) // the close notification
            return TlsRead::kClosed;
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            s.Fail(status);
            return TlsRead::kFailed;
        }
        std::string extra;
        size_t before = plain.size();
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer)
                plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
            else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.pvBuffer)
                extra.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        }
        s.input.swap(extra);
        // Wine's Schannel takes the close notification as an empty record
        // (SEC_E_OK) where Windows says SEC_I_CONTEXT_EXPIRED; a warning alert
        // is all that can come after the handshake without an error.
        if (status == SEC_E_OK && alert && plain.size() == before) return TlsRead::kClosed;
        if (status == SEC_I_RENEGOTIATE && !s.tls13) {
            // A HelloRequest (TLS 1.2). Followed, our hello would wait for our
            // next write while the server waits for it; ignored, the server
            // waits all the same: a mail client has no reason to renegotiate.
            s.Fail(status);
            s.reason += " The server asked to renegotiate the TLS session, which this client does not do.";
            return TlsRead::kFailed;
        }
        if (status == SEC_I_RENEGOTIATE) {
            // A handshake message after a TLS 1.3 handshake (a ticket, a key
            // update): Schannel takes it through the context step, and any
            // answer goes out before our next records.
            status = s.Step(s.output);
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
                s.Fail(status);
                return TlsRead::kFailed;
            }
        }
    }
    return TlsRead::kData;
}

bool TlsChannel::Close(std::string& out)
{
    State& s = *state_;
    if (!s.haveContext) return false;
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc desc = {SECBUFFER_VERSION, 1, &token};
    SECURITY_STATUS status = ApplyControlToken(&s.context, &desc);
    if (status != SEC_E_OK) return s.Fail(status);
    out += s.output;
    s.output.clear();
    s.input.clear();
    status = s.Step(out);
    return status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED || s.Fail(status);
}

const std::string& TlsChannel::Reason() const { return state_->reason; }
