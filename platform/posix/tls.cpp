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

#include "platform/text.h"

namespace {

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
    {GNUTLS_SSL3, "SSL 3.0", false},
    {GNUTLS_TLS1_0, "TLS 1.0", false},
    {GNUTLS_TLS1_1, "TLS 1.1", false},
    {GNUTLS_TLS1_2, "TLS 1.2", true},
    {GNUTLS_TLS1_3, "TLS 1.3", true},
};

// The verification status bits, in the order their problem is reported when
// several come together: trust first, since nothing else about an untrusted
// certificate means anything.
struct StatusProblem {
    unsigned bits;
    TlsCertificateProblem problem;
};

constexpr StatusProblem kStatusProblems[] = {
    {GNUTLS_CERT_SIGNER_NOT_FOUND, TlsCertificateProblem::kUntrusted}, // or an incomplete chain: see below
    {GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED, TlsCertificateProblem::kExpired},
    {GNUTLS_CERT_UNEXPECTED_OWNER, TlsCertificateProblem::kWrongName},
};

} // namespace

struct TlsChannel::State {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    bool started = false; // gnutls_global_init counted
    bool established = false;
    std::string checkName;
    std::string input;      // fed in, not yet read by the library
    size_t inputRead = 0;
    std::string output;     // written by the library, not yet handed out
    std::string reason;

    ~State()
    {
        if (session)
            gnutls_deinit(session);
        if (credentials)
            gnutls_certificate_free_credentials(credentials);
        if (started)
            gnutls_global_deinit();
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

    bool LoadTrust(const std::u16string& caFile)
    {
        int loaded = caFile.empty()
            ? gnutls_certificate_set_x509_system_trust(credentials)
            : gnutls_certificate_set_x509_trust_file(credentials, NarrowText(kCodePageUtf8, caFile).c_str(),
                                                     GNUTLS_X509_FMT_PEM);
        if (loaded < 0)
            return Fail(loaded);
        if (loaded == 0) {
            reason = caFile.empty() ? "The system's trust store holds no certificate."
                                    : "The CA file holds no certificate.";
            return false;
        }
        return true;
    }

    bool StartSession(const std::string& serverName)
    {
        int rc = gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL | GNUTLS_NONBLOCK);
        if (rc < 0)
            return Fail(rc);
        const char* where = nullptr;
        if ((rc = gnutls_set_default_priority_append(session, kProtocolsKept, &where, 0)) < 0
            || (rc = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials)) < 0)
            return Fail(rc);
        // RFC 6066 sends no address as the server name.
        if (!serverName.empty() && !IsIpLiteral(serverName)
            && (rc = gnutls_server_name_set(session, GNUTLS_NAME_DNS, serverName.data(), serverName.size())) < 0)
            return Fail(rc);
        // The caller bounds the handshake with its own deadline.
        gnutls_handshake_set_timeout(session, 0);
        gnutls_transport_set_ptr(session, this);
        gnutls_transport_set_push_function(session, Push);
        gnutls_transport_set_pull_function(session, Pull);
        return true;
    }

    // An unknown issuer: the chain was whole but ends in a root we do not
    // trust when the last certificate sent signed itself; otherwise the server
    // left out an issuer that is not among the trusted ones either.
    TlsCertificateProblem UnknownIssuerProblem() const
    {
        unsigned count = 0;
        const gnutls_datum_t* sent = gnutls_certificate_get_peers(session, &count);
        if (!sent || count == 0)
            return TlsCertificateProblem::kOther;
        gnutls_x509_crt_t last = nullptr;
        if (gnutls_x509_crt_init(&last) < 0)
            return TlsCertificateProblem::kOther;
        bool selfIssued = gnutls_x509_crt_import(last, &sent[count - 1], GNUTLS_X509_FMT_DER) >= 0
                          && gnutls_x509_crt_check_issuer(last, last) == 1;
        gnutls_x509_crt_deinit(last);
        return selfIssued ? TlsCertificateProblem::kUntrusted : TlsCertificateProblem::kIncompleteChain;
    }

    TlsCertificateProblem ProblemOf(unsigned status) const
    {
        for (const StatusProblem& entry : kStatusProblems)
            if (status & entry.bits)
                return entry.problem == TlsCertificateProblem::kUntrusted ? UnknownIssuerProblem() : entry.problem;
        return TlsCertificateProblem::kOther;
    }
};

TlsChannel::TlsChannel() : state_(new State) {}

TlsChannel::~TlsChannel() = default;

bool TlsChannel::Open(const TlsPeer& peer)
{
    State& s = *state_;
    int rc = gnutls_global_init();
    if (rc < 0)
        return s.Fail(rc);
    s.started = true;
    s.checkName = NarrowText(kCodePageUtf8, peer.checkName);
    if ((rc = gnutls_certificate_allocate_credentials(&s.credentials)) < 0)
        return s.Fail(rc);
    return s.LoadTrust(peer.caFile) && s.StartSession(NarrowText(kCodePageUtf8, peer.serverName));
}

TlsStep TlsChannel::Handshake(const void* input, size_t size, std::string& out)
{
    State& s = *state_;
    s.Feed(input, size);
    if (s.established)
        return TlsStep::kDone; // another handshake now would be a renegotiation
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
    if (status == 0) {
        verdict.problem = TlsCertificateProblem::kNone;
        return verdict;
    }
    verdict.problem = s.ProblemOf(status);
    gnutls_datum_t text = {};
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
        verdict.reason.assign(reinterpret_cast<const char*>(text.data), text.size);
        gnutls_free(text.data);
    }
    s.reason = verdict.reason;
    return verdict;
}

TlsProtocolCheck TlsChannel::CheckProtocol() const
{
    gnutls_protocol_t version = gnutls_protocol_get_version(state_->session);
    for (const ProtocolName& entry : kProtocolNames)
        if (entry.version == version)
            return {entry.acceptable, entry.name};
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
        if (sent < 0 && sent != GNUTLS_E_AGAIN && sent != GNUTLS_E_INTERRUPTED)
            return s.Fail(static_cast<int>(sent));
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
            if (!s.ReadOn(before))
                return TlsRead::kData;
        } else if (gnutls_error_is_fatal(static_cast<int>(got))) {
            s.Fail(static_cast<int>(got));
            return TlsRead::kFailed;
        }
        // A warning alert, or a server's request to renegotiate, which a mail
        // client has no reason to follow: read on.
    }
}

bool TlsChannel::Close(std::string& out)
{
    State& s = *state_;
    int rc = gnutls_bye(s.session, GNUTLS_SHUT_WR);
    s.HandOut(out);
    return rc >= 0 || s.Fail(rc);
}

const std::string& TlsChannel::Reason() const
{
    return state_->reason;
}
