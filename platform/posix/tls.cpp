// The TLS channel over GnuTLS. The library never touches the socket: its
// transport functions read from the bytes the caller fed in and append what it
// writes to a buffer of ours, so a wait for the peer surfaces as EAGAIN from
// the pull function and the caller's own bounded reads do the waiting.
//
// Nothing process-wide changes: the global start is GnuTLS's own count, the
// priorities, credentials and the missing SIGPIPE (GNUTLS_NO_SIGNAL, though no
// socket is written here) belong to the session.
#include "platform/tls.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/certificate_policy.h"
#include "platform/text.h"
#include "platform/tls_ca_file.h"

namespace {

constexpr const char* kNoRenegotiation =
    " The server asked to renegotiate the TLS session, which this client does not do.";

// The system's own priorities, less every protocol before TLS 1.2.
constexpr const char* kProtocolsKept = "-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

bool IsIpLiteral(const std::string& name)
{
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

struct ProtocolName {
    gnutls_protocol_t version;
    const char* name;
    bool acceptable;
};

constexpr ProtocolName kProtocolNames[] = {
    {GNUTLS_SSL3, "SSL 3.0", false},  {GNUTLS_TLS1_0, "TLS 1.0", false}, {GNUTLS_TLS1_1, "TLS 1.1", false},
    {GNUTLS_TLS1_2, "TLS 1.2", true}, {GNUTLS_TLS1_3, "TLS 1.3", true},
};

// The verification status bits, in the order their problem is reported when
// several come together: trust first, since nothing else about an untrusted
// certificate means anything.
struct StatusProblem {
    unsigned bits;
    TlsCertificateProblem problem;
};

constexpr StatusProblem kStatusProblems[] = {
    // A signer that is no authority is found but not taken: not a question of trust.
    {GNUTLS_CERT_SIGNER_NOT_CA, TlsCertificateProblem::kOther},
    {GNUTLS_CERT_SIGNER_NOT_FOUND, TlsCertificateProblem::kUntrusted}, // or an incomplete chain: see below
    {GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED, TlsCertificateProblem::kExpired},
    {GNUTLS_CERT_UNEXPECTED_OWNER, TlsCertificateProblem::kWrongName},
};

// A certificate of the library's, freed when it goes out of scope.
class Certificate {
public:
    Certificate() { ok_ = gnutls_x509_crt_init(&crt_) >= 0; }
    ~Certificate()
    {
        if (ok_) gnutls_x509_crt_deinit(crt_);
    }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    bool Import(const gnutls_datum_t& der)
    {
        return ok_ && gnutls_x509_crt_import(crt_, &der, GNUTLS_X509_FMT_DER) >= 0;
    }
    gnutls_x509_crt_t Get() const { return crt_; }

private:
    gnutls_x509_crt_t crt_ = nullptr;
    bool ok_ = false;
};

using DnReader = int (*)(gnutls_x509_crt_t, gnutls_datum_t*, unsigned);

std::string Dn(gnutls_x509_crt_t crt, DnReader read)
{
    gnutls_datum_t text = {};
    if (read(crt, &text, 0) < 0) return "?";
    std::string out(reinterpret_cast<const char*>(text.data), text.size);
    gnutls_free(text.data);
    return out;
}

std::string Subject(gnutls_x509_crt_t crt) { return Dn(crt, gnutls_x509_crt_get_dn3); }
std::string Issuer(gnutls_x509_crt_t crt) { return Dn(crt, gnutls_x509_crt_get_issuer_dn3); }

using OidReader = int (*)(gnutls_x509_crt_t, char*, size_t*);

std::string Oid(gnutls_x509_crt_t crt, OidReader read)
{
    char oid[128];
    size_t size = sizeof oid;
    return read(crt, oid, &size) >= 0 ? std::string(oid) : std::string();
}

void ReadKeyUsages(gnutls_x509_crt_t crt, CertificateFacts& facts)
{
    for (unsigned index = 0;; ++index) {
        char oid[128];
        size_t size = sizeof oid;
        if (gnutls_x509_crt_get_key_purpose_oid(crt, index, oid, &size, nullptr) < 0) return;
        facts.hasKeyUsages = true;
        facts.serverAuth =
            facts.serverAuth || std::strcmp(oid, GNUTLS_KP_TLS_WWW_SERVER) == 0 || std::strcmp(oid, GNUTLS_KP_ANY) == 0;
    }
}

void ReadDnsNames(gnutls_x509_crt_t crt, CertificateFacts& facts)
{
    for (unsigned index = 0;; ++index) {
        char name[256];
        size_t size = sizeof name - 1;
        int type = gnutls_x509_crt_get_subject_alt_name(crt, index, name, &size, nullptr);
        if (type < 0 && type != GNUTLS_E_SHORT_MEMORY_BUFFER)
            break; // the end of the names, or an extension that does not parse
        if (type == GNUTLS_SAN_DNSNAME) facts.dnsNames.emplace_back(name, size);
    }
    char common[256];
    size_t size = sizeof common;
    if (facts.dnsNames.empty() &&
        gnutls_x509_crt_get_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, 0, common, &size) >= 0)
        facts.dnsNames.emplace_back(common, size);
}

CertificateFacts FactsOf(gnutls_x509_crt_t crt, bool leaf)
{
    CertificateFacts facts;
    facts.subject = Subject(crt);
    facts.signatureOid = Oid(crt, gnutls_x509_crt_get_signature_oid);
    facts.keyOid = Oid(crt, gnutls_x509_crt_get_pk_oid);
    gnutls_x509_crt_get_pk_algorithm(crt, &facts.keyBits);
    ReadKeyUsages(crt, facts);
    unsigned critical = 0;
    facts.isAuthority = gnutls_x509_crt_get_basic_constraints(crt, &critical, nullptr, nullptr) > 0;
    if (leaf) ReadDnsNames(crt, facts);
    return facts;
}

} // namespace

struct TlsChannel::State {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    bool started = false; // gnutls_global_init counted
    bool established = false;
    std::string checkName;
    std::string input; // fed in, not yet read by the library
    size_t inputRead = 0;
    std::string output; // written by the library, not yet handed out
    std::string reason;

    ~State()
    {
        if (session) gnutls_deinit(session);
        if (credentials) gnutls_certificate_free_credentials(credentials);
        if (started) gnutls_global_deinit();
    }

    bool Fail(int code)
    {
        reason = gnutls_strerror(code);
        if (code == GNUTLS_E_FATAL_ALERT_RECEIVED || code == GNUTLS_E_WARNING_ALERT_RECEIVED)
            reason += std::string(" (") + gnutls_alert_get_name(gnutls_alert_get(session)) + ")";
        return false;
    }

    void Feed(const void* bytes, size_t size)
    {
        if (inputRead == input.size()) {
            input.clear();
            inputRead = 0;
        }
        input.append(static_cast<const char*>(bytes), size);
    }

    // GnuTLS also answers EAGAIN after a handshake message that it took in
    // the middle of the input (a session ticket): only no input left means wait.
    // `before` is where the library's read started, so that a call that took
    // nothing does not run again.
    bool ReadOn(size_t& before) const
    {
        bool more = inputRead < input.size() && inputRead != before;
        before = inputRead;
        return more;
    }

    void HandOut(std::string& out)
    {
        out += output;
        output.clear();
    }

    static ssize_t Push(gnutls_transport_ptr_t self, const void* data, size_t size)
    {
        static_cast<State*>(self)->output.append(static_cast<const char*>(data), size);
        return static_cast<ssize_t>(size);
    }

    static ssize_t Pull(gnutls_transport_ptr_t self, void* data, size_t size)
    {
        State& state = *static_cast<State*>(self);
        size_t available = state.input.size() - state.inputRead;
        if (available == 0) {
            gnutls_transport_set_errno(state.session, EAGAIN);
            return -1;
        }
        size_t taken = available < size ? available : size;
        std::memcpy(data, state.input.data() + state.inputRead, taken);
        state.inputRead += taken;
        return static_cast<ssize_t>(taken);
    }

    // The library would open the file itself, and wait in the open of a FIFO
    // or read a device without end: it gets the bytes from our checked open.
    int LoadTrustFile(const std::u16string& caFile)
    {
        std::string text;
        if (!ReadCaFile(caFile, text, reason)) return 0;
        gnutls_datum_t data = {reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned>(text.size())};
        int loaded = gnutls_certificate_set_x509_trust_mem(credentials, &data, GNUTLS_X509_FMT_PEM);
        if (loaded == 0) reason = "The CA file holds no certificate.";
        return loaded;
    }

    bool LoadTrust(const std::u16string& caFile)
    {
        int loaded = caFile.empty() ? gnutls_certificate_set_x509_system_trust(credentials) : LoadTrustFile(caFile);
        if (loaded < 0) return Fail(loaded);
        if (loaded == 0) {
            if (caFile.empty()) reason = "The system's trust store holds no certificate.";
            return false;
        }
        return true;
    }

    bool StartSession(const std::string& serverName)
    {
        int rc = gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL | GNUTLS_NONBLOCK);
        if (rc < 0) return Fail(rc);
        const char* where = nullptr;
        if ((rc = gnutls_set_default_priority_append(session, kProtocolsKept, &where, 0)) < 0 ||
            (rc = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials)) < 0)
            return Fail(rc);
        // RFC 6066 sends no address as the server name.
        if (!serverName.empty() && !IsIpLiteral(serverName) &&
            (rc = gnutls_server_name_set(session, GNUTLS_NAME_DNS, serverName.data(), serverName.size())) < 0)
            return Fail(rc);
        // The caller bounds the handshake with its own deadline.
        gnutls_handshake_set_timeout(session, 0);
        gnutls_transport_set_ptr(session, this);
        gnutls_transport_set_push_function(session, Push);
        gnutls_transport_set_pull_function(session, Pull);
        return true;
    }

    // The certificates the server sent, in the order sent.
    std::vector<std::unique_ptr<Certificate>> Sent() const
    {
        unsigned count = 0;
        const gnutls_datum_t* sent = gnutls_certificate_get_peers(session, &count);
        std::vector<std::unique_ptr<Certificate>> out;
        for (unsigned i = 0; sent && i < count; ++i) {
            out.emplace_back(new Certificate);
            if (!out.back()->Import(sent[i])) {
                out.pop_back();
                break;
            }
        }
        return out;
    }

    // The chain from the leaf up through what the server sent, each the
    // issuer of the one before, and the trusted root it ends in when the
    // trust holds one: the facts the policy judges.
    std::vector<CertificateFacts> PolicyChain() const
    {
        std::vector<std::unique_ptr<Certificate>> sent = Sent();
        std::vector<CertificateFacts> chain;
        if (sent.empty()) return chain;
        std::vector<bool> used(sent.size(), false);
        gnutls_x509_crt_t current = sent[0]->Get();
        used[0] = true;
        chain.push_back(FactsOf(current, true));
        for (size_t step = 1; step < sent.size(); ++step) {
            size_t next = 0;
            while (next < sent.size() && (used[next] || gnutls_x509_crt_check_issuer(current, sent[next]->Get()) != 1))
                ++next;
            if (next == sent.size()) break;
            used[next] = true;
            current = sent[next]->Get();
            chain.push_back(FactsOf(current, false));
        }
        if (gnutls_x509_crt_check_issuer(current, current) == 1) {
            chain.back().trustAnchor = true; // a root the server sent along; the library found it trusted
            return chain;
        }
        gnutls_x509_trust_list_t trust = nullptr;
        gnutls_certificate_get_trust_list(credentials, &trust);
        gnutls_x509_crt_t anchor = nullptr;
        if (trust && gnutls_x509_trust_list_get_issuer(trust, current, &anchor, GNUTLS_TL_GET_COPY) >= 0 && anchor) {
            chain.push_back(FactsOf(anchor, false));
            chain.back().trustAnchor = true;
            gnutls_x509_crt_deinit(anchor);
        }
        return chain;
    }

    // An unknown issuer: the server sent its chain up to an authority (the
    // intermediate under a root, or a root itself) whose issuer is not
    // trusted; or it left out an issuer after its leaf, which it should have
    // sent. The text names the issuer either way.
    TlsCertificateProblem UnknownIssuerProblem(std::string& detail) const
    {
        std::vector<std::unique_ptr<Certificate>> sent = Sent();
        if (sent.empty()) return TlsCertificateProblem::kOther;
        gnutls_x509_crt_t last = sent.back()->Get();
        unsigned critical = 0;
        bool authority = gnutls_x509_crt_get_basic_constraints(last, &critical, nullptr, nullptr) > 0 ||
                         gnutls_x509_crt_check_issuer(last, last) == 1;
        if (authority) {
            detail = "the chain ends in \"" + Issuer(last) + "\", which is not trusted";
            return TlsCertificateProblem::kUntrusted;
        }
        detail = "the issuer \"" + Issuer(last) + "\" of \"" + Subject(last) + "\" was not sent";
        return TlsCertificateProblem::kIncompleteChain;
    }

    TlsCertificateProblem ProblemOf(unsigned status, std::string& detail) const
    {
        for (const StatusProblem& entry : kStatusProblems)
            if (status & entry.bits)
                return entry.problem == TlsCertificateProblem::kUntrusted ? UnknownIssuerProblem(detail)
                                                                          : entry.problem;
        return TlsCertificateProblem::kOther;
    }
};

TlsChannel::TlsChannel() : state_(new State) {}

TlsChannel::~TlsChannel() = default;

bool TlsChannel::Open(const TlsPeer& peer)
{
    State& s = *state_;
    int rc = gnutls_global_init();
    if (rc < 0) return s.Fail(rc);
    s.started = true;
    s.checkName = NarrowText(kCodePageUtf8, peer.checkName);
    if ((rc = gnutls_certificate_allocate_credentials(&s.credentials)) < 0) return s.Fail(rc);
    return s.LoadTrust(peer.caFile) && s.StartSession(NarrowText(kCodePageUtf8, peer.serverName));
}

TlsStep TlsChannel::Handshake(const void* input, size_t size, std::string& out)
{
    State& s = *state_;
    s.Feed(input, size);
    if (s.established) return TlsStep::kDone; // another handshake now would be a renegotiation
    size_t before = s.inputRead;
    int rc = gnutls_handshake(s.session);
    while (rc < 0 && !gnutls_error_is_fatal(rc) && (rc != GNUTLS_E_AGAIN || s.ReadOn(before)))
        rc = gnutls_handshake(s.session); // a warning alert, an interruption, more to read: go on
    TlsStep step = TlsStep::kDone;
    if (rc == GNUTLS_E_AGAIN) {
        step = TlsStep::kNeedInput;
    } else if (rc < 0) {
        s.Fail(rc);
        gnutls_alert_send_appropriate(s.session, rc);
        step = TlsStep::kFailed;
    }
    s.established = step == TlsStep::kDone;
    s.HandOut(out);
    return step;
}

TlsVerdict TlsChannel::Verify()
{
    State& s = *state_;
    gnutls_typed_vdata_st data[2] = {};
    data[0].type = GNUTLS_DT_DNS_HOSTNAME; // an IP literal is matched against the addresses
    data[0].data = reinterpret_cast<unsigned char*>(const_cast<char*>(s.checkName.c_str()));
    data[1].type = GNUTLS_DT_KEY_PURPOSE_OID;
    data[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
    unsigned status = 0;
    TlsVerdict verdict;
    int rc = gnutls_certificate_verify_peers(s.session, data, 2, &status);
    if (rc < 0) {
        s.Fail(rc);
        verdict.reason = s.reason;
        return verdict;
    }
    verdict.problem = TlsCertificateProblem::kNone;
    if (status != 0) {
        std::string detail;
        verdict.problem = s.ProblemOf(status, detail);
        gnutls_datum_t text = {};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
            verdict.reason.assign(reinterpret_cast<const char*>(text.data), text.size);
            gnutls_free(text.data);
        }
        if (!detail.empty()) {
            while (!verdict.reason.empty() && (verdict.reason.back() == ' ' || verdict.reason.back() == '.'))
                verdict.reason.pop_back();
            verdict.reason += (verdict.reason.empty() ? "" : ": ") + detail;
        }
    }
    if (PolicyJudges(verdict.problem)) {
        TlsVerdict policy = CheckCertificatePolicy(s.PolicyChain(), s.checkName);
        if (policy.problem != TlsCertificateProblem::kNone) verdict = policy;
    }
    s.reason = verdict.reason;
    return verdict;
}

TlsProtocolCheck TlsChannel::CheckProtocol() const
{
    gnutls_protocol_t version = gnutls_protocol_get_version(state_->session);
    for (const ProtocolName& entry : kProtocolNames)
        if (entry.version == version) return {entry.acceptable, entry.name};
    const char* name = gnutls_protocol_get_name(version);
    return {false, name ? name : "unknown"};
}

bool TlsChannel::Encrypt(const void* data, size_t size, std::string& out)
{
    State& s = *state_;
    s.HandOut(out); // a key update answered while reading goes first
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t sent = gnutls_record_send(s.session, bytes, size);
        if (sent < 0 && sent != GNUTLS_E_AGAIN && sent != GNUTLS_E_INTERRUPTED) return s.Fail(static_cast<int>(sent));
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
        }
    }
    s.HandOut(out);
    return true;
}

TlsRead TlsChannel::Decrypt(const void* input, size_t size, std::string& plain)
{
    State& s = *state_;
    s.Feed(input, size);
    char buffer[16 * 1024 + 256];
    for (;;) {
        size_t before = s.inputRead;
        ssize_t got = gnutls_record_recv(s.session, buffer, sizeof buffer);
        if (got > 0) {
            plain.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            return TlsRead::kClosed;
        } else if (got == GNUTLS_E_AGAIN) {
            if (!s.ReadOn(before)) return TlsRead::kData;
        } else if (got == GNUTLS_E_REHANDSHAKE) {
            // A HelloRequest (TLS 1.2). Ignored, the server would wait for our
            // hello before it answers again and the session would wait out its
            // bound; a mail client has no reason to renegotiate, so it says so.
            s.Fail(static_cast<int>(got));
            s.reason += kNoRenegotiation;
            return TlsRead::kFailed;
        } else if (gnutls_error_is_fatal(static_cast<int>(got))) {
            s.Fail(static_cast<int>(got));
            return TlsRead::kFailed;
        }
        // A warning alert, or a TLS 1.3 message after the handshake (a
        // session ticket, a key update, answered with our next records): read on.
    }
}

bool TlsChannel::Close(std::string& out)
{
    State& s = *state_;
    int rc = gnutls_bye(s.session, GNUTLS_SHUT_WR);
    s.HandOut(out);
    return rc >= 0 || s.Fail(rc);
}

const std::string& TlsChannel::Reason() const { return state_->reason; }
