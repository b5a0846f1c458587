// TLS under a session's commands and message, the layer that the connection's
// transport (smtp/smtp_transport.h) puts its bytes through: the handshake
// under one deadline, then every write encrypted (about 64 KiB of the message
// per transfer, several records in one write) and every read decrypted; the
// close notification on a healthy end.
//
// The channel (platform/tls.h) does no I/O: this layer reads and writes the
// socket with the raw bounded transfers, so every wait keeps its bound. The
// first failure is kept with its step and the TLS library's reason, for the
// message the caller sees.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io.h"
#include "platform/tls.h"
#include "stream/stream_writer.h"
#include "stream/stream_reader.h"

enum class TlsFailure {
    kNone,
    kSetup,       // the channel could not be opened (the CA file, the library)
    kHandshake,   // the handshake failed, timed out, or the peer closed
    kNotTls,      // the peer's first bytes were no TLS record
    kProtocol,    // below TLS 1.2
    kCertificate, // Verdict() says why
    kConnection,  // a record was bad, or a transfer failed, after the handshake
};

// Why a step failed when the TLS library did not say: the connection under it.
enum class TlsCause {
    kLibrary,       // the library's reason is in `reason`
    kTimedOut,      // no answer within the time-out
    kPeerClosed,    // the server closed the connection
    kTransfer,      // a read or write on the connection failed
    kNoCloseNotify, // the server closed the connection under TLS without its close notification
};

// What became of a TLS layer's start, kept after the layer is gone.
struct TlsOutcome {
    TlsFailure failure = TlsFailure::kNone;
    TlsCause cause = TlsCause::kLibrary;
    std::string reason; // the library's text (or the protocol's name for kProtocol)
    TlsVerdict verdict;
    std::string protocol;
};

class CTlsStream final : public CStreamWriter, public CStreamReader {
public:
    // Over the connection's socket and the record that carries its transfers.
    CTlsStream(IoHandle handle, OverlappedRecord* record);
    ~CTlsStream();
    CTlsStream(const CTlsStream&) = delete;
    CTlsStream& operator=(const CTlsStream&) = delete;

    // Opens the channel and runs the whole handshake within `timeout`
    // milliseconds (kInfinite: no bound), then checks the certificate and the
    // protocol. The layer carries the pair's transfers only once it succeeded.
    bool Start(const TlsPeer& peer, uint32_t timeout);
    // Sends the close notification when the session is still healthy; false
    // when there was none to send or it could not be written.
    bool Close();

    // All `length` bytes, as OverlappedWrite.
    bool Write(const void* data, uint32_t length) override;
    // As OverlappedReadWithin: the application bytes of whole records.
    bool ReadWithin(void* buffer, uint32_t& length, uint32_t limit) override;

    // The handshake and the checks succeeded and nothing has failed since.
    bool Established() const { return established_; }
    const TlsOutcome& Outcome() const { return outcome_; }
    TlsFailure Failure() const { return outcome_.failure; }

private:
    bool Handshake(uint32_t timeout);
    bool Fail(TlsFailure failure, const std::string& reason);
    bool Fail(TlsFailure failure, TlsCause cause);
    bool SendRecords(std::string& records);
    void ReadPendingAlert();

    IoHandle handle_;
    OverlappedRecord* record_;
    TlsChannel channel_;
    bool established_ = false;
    bool closed_ = false; // the peer's close notification came
    std::string plain_;   // decrypted, not yet read
    size_t plainRead_ = 0;
    TlsOutcome outcome_;
};
