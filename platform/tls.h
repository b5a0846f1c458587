// A TLS client channel that does no I/O of its own: the caller reads and
// writes the connection through its own bounded transfers and passes the bytes
// through the channel. Records the peer sent go in; records to send come out,
// appended to the caller's buffer.
//
//     TlsChannel channel;
//     channel.Open({u"mail.example.com", u"mail.example.com", u""});
//     std::string out;
//     TlsStep step = channel.Handshake(nullptr, 0, out);   // the client hello
//     while (step == TlsStep::kNeedInput) { send out; out.clear(); read; step = channel.Handshake(read bytes, out); }
//     send out;   // the last flight, and the alert when the handshake failed
//     if (step == TlsStep::kDone && channel.Verify().problem == TlsCertificateProblem::kNone
//         && channel.CheckProtocol().acceptable) ... Encrypt / Decrypt ... Close
//
// The certificate is always verified and there is no way to turn that off:
// the chain must reach a trusted root (the system's, or the CA file's
// certificates alone), every certificate must be within its dates and the
// leaf valid for server authentication and for the name to check (a host name
// or an IPv4 or IPv6 literal, matched against the certificate's addresses).
// TLS 1.2 is the lowest protocol accepted; it is checked after the handshake
// as well, since not every implementation honours the protocols it is told to
// leave out.
//
// Failures carry the library's own reason text, in UTF-8, for the message the
// session builds. The Windows channel is Schannel through SSPI with the
// certificate checked by crypt32; the POSIX one is GnuTLS with no process-wide
// state changed beyond GnuTLS's own start count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the channel is opened for.
struct TlsPeer {
    // The name sent as the server name indication (left out when it is an IP literal).
    std::u16string serverName;
    // The name the certificate must hold: a host name or an IP literal.
    std::u16string checkName;
    // A PEM file whose certificates are the only trusted roots; empty for the system's store.
    std::u16string caFile;
};

enum class TlsStep {
    kNeedInput, // send what came out, then feed more of the peer's bytes
    kDone,      // the handshake is complete; send what came out
    kFailed,    // the handshake failed (Reason()); send what came out, the alert
};

enum class TlsCertificateProblem {
    kNone,
    kUntrusted,       // the chain ends in a root that is not trusted (self-signed included)
    kIncompleteChain, // an issuer is missing: neither sent by the server nor trusted
    kExpired,         // a certificate is outside its validity dates
    kWrongName,       // the leaf is not for the name checked
    kOther,           // anything else: bad signature, not for server use, revoked, ...
};

struct TlsVerdict {
    TlsCertificateProblem problem = TlsCertificateProblem::kOther;
    std::string reason; // the library's text; empty when the problem is kNone
};

struct TlsProtocolCheck {
    bool acceptable = false; // TLS 1.2 or later
    std::string name;        // the protocol negotiated, as "TLS 1.2"
};

enum class TlsRead {
    kData,   // everything fed in was taken (plain text may have been appended, or none yet)
    kClosed, // the peer sent its close notification; later bytes are ignored
    kFailed, // a record was bad (Reason())
};

// The largest CA file read: far more than any bundle of roots.
constexpr uint64_t kTlsCaFileLimit = 16u * 1024 * 1024;

// About how many bytes of application data go into one write: several records.
constexpr size_t kTlsWriteSize = 64 * 1024;

class TlsChannel {
public:
    TlsChannel();
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Sets up the credentials and the session: false (Reason()) when the CA
    // file cannot be read or holds no certificate, or the library refuses.
    // The CA file is read whole as a regular disk file (file.h's
    // OpenFileForReading: never a device, a directory or a FIFO, never a wait
    // in the open) of kTlsCaFileLimit bytes at the most.
    bool Open(const TlsPeer& peer);

    // One step of the handshake: takes every byte given (bytes beyond the
    // handshake are kept for Decrypt) and appends the records to send to `out`.
    TlsStep Handshake(const void* input, size_t size, std::string& out);

    // The server's certificate against the trust, the dates, the use and the
    // name; after the handshake is done.
    TlsVerdict Verify();

    // The protocol negotiated; after the handshake is done.
    TlsProtocolCheck CheckProtocol() const;

    // Appends the records that carry `size` bytes (several records when the
    // bytes need them) to `out`. False (Reason()) on failure.
    bool Encrypt(const void* data, size_t size, std::string& out);

    // Takes the peer's bytes, any number of records or parts of one, and
    // appends the application bytes of every whole record to `plain`.
    TlsRead Decrypt(const void* input, size_t size, std::string& plain);

    // Appends the close notification to `out`. False when there is none to send.
    bool Close(std::string& out);

    // The library's text for the last failure.
    const std::string& Reason() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
