#include "smtp/tls_stream.h"

#include <cstring>

#include "platform/errors.h"
#include "smtp/secret_text.h"
#include "stream/overlapped_transfer.h"
#include "stream/time_limit.h"

namespace {

// Room for a whole record of 16 KiB with its overhead, per read.
constexpr uint32_t kRecordReadSize = 16 * 1024 + 512;

// How long a refused write looks for the alert that explains it.
constexpr uint32_t kAlertLookMs = 200;

// The first byte of a TLS record from a server in a handshake: a handshake
// message or an alert. Anything else is no TLS at all (a plain-text reply).
bool StartsTlsRecord(unsigned char first) { return first == 0x16 || first == 0x15; }

} // namespace

// The decrypted bytes may be a token (the answer of a token endpoint): they
// are kept in room reserved for several reads, so that no block that held
// them is given back uncleared, and cleared when the layer goes.
CTlsStream::CTlsStream(IoHandle handle, OverlappedRecord* record) : handle_(handle), record_(record)
{
    plain_.reserve(2 * kRecordReadSize);
}

CTlsStream::~CTlsStream() { ClearSecret(plain_); }

bool CTlsStream::Fail(TlsFailure failure, const std::string& reason)
{
    if (outcome_.failure == TlsFailure::kNone) {
        outcome_.failure = failure;
        outcome_.reason = reason;
    }
    established_ = false;
    return false;
}

bool CTlsStream::Fail(TlsFailure failure, TlsCause cause)
{
    if (outcome_.failure == TlsFailure::kNone) outcome_.cause = cause;
    return Fail(failure, std::string());
}

bool CTlsStream::SendRecords(std::string& records)
{
    if (records.empty()) return true;
    bool sent = OverlappedWrite(handle_, records.data(), static_cast<uint32_t>(records.size()), record_);
    records.clear();
    return sent;
}

bool CTlsStream::Start(const TlsPeer& peer, uint32_t timeout)
{
    if (!channel_.Open(peer)) return Fail(TlsFailure::kSetup, channel_.Reason());
    if (!Handshake(timeout)) return false;
    outcome_.verdict = channel_.Verify();
    if (outcome_.verdict.problem != TlsCertificateProblem::kNone)
        return Fail(TlsFailure::kCertificate, outcome_.verdict.reason);
    TlsProtocolCheck protocol = channel_.CheckProtocol();
    outcome_.protocol = protocol.name;
    if (!protocol.acceptable) return Fail(TlsFailure::kProtocol, protocol.name);
    established_ = true;
    // Records that came in one read with the end of the handshake (the
    // greeting at TLS from the first byte, often) are in the channel already.
    TlsRead read = channel_.Decrypt("", 0, plain_);
    if (read == TlsRead::kFailed) return Fail(TlsFailure::kConnection, channel_.Reason());
    closed_ = read == TlsRead::kClosed;
    return true;
}

// The whole handshake shares the one bound: a server that sends its records a
// byte at a time cannot stretch it.
bool CTlsStream::Handshake(uint32_t timeout)
{
    const TimeLimit limit(timeout);
    std::string out;
    TlsStep step = channel_.Handshake(nullptr, 0, out);
    bool first = true;
    char input[kRecordReadSize];
    for (;;) {
        // The last flight, and the alert of a failed handshake, go out too.
        if (!SendRecords(out)) return Fail(TlsFailure::kHandshake, TlsCause::kTransfer);
        if (step == TlsStep::kDone) return true;
        if (step == TlsStep::kFailed) return Fail(TlsFailure::kHandshake, channel_.Reason());
        if (limit.Expired()) return Fail(TlsFailure::kHandshake, TlsCause::kTimedOut);
        uint32_t received = sizeof input;
        if (!OverlappedReadWithin(handle_, input, received, record_, limit.Left())) {
            bool timedOut = LastErrorCode() == kErrorTimeout;
            return Fail(TlsFailure::kHandshake, timedOut ? TlsCause::kTimedOut : TlsCause::kTransfer);
        }
        if (received == 0) return Fail(TlsFailure::kHandshake, TlsCause::kPeerClosed);
        if (first && !StartsTlsRecord(static_cast<unsigned char>(input[0])))
            return Fail(TlsFailure::kNotTls, TlsCause::kTransfer);
        first = false;
        step = channel_.Handshake(input, received, out);
    }
}

bool CTlsStream::Write(const void* data, uint32_t length)
{
    if (!established_) return false;
    const char* bytes = static_cast<const char*>(data);
    std::string records;
    // Several records per write: one record per transfer costs a round trip
    // through the overlapped machinery for every 16 KiB.
    do {
        uint32_t piece = length < kTlsWriteSize ? length : static_cast<uint32_t>(kTlsWriteSize);
        if (!channel_.Encrypt(bytes, piece, records)) return Fail(TlsFailure::kConnection, channel_.Reason());
        if (!SendRecords(records)) {
            if (LastErrorCode() != kErrorTimeout) ReadPendingAlert();
            return Fail(TlsFailure::kConnection, TlsCause::kTransfer);
        }
        bytes += piece;
        length -= piece;
    } while (length > 0);
    return true;
}

bool CTlsStream::ReadWithin(void* buffer, uint32_t& length, uint32_t limit)
{
    const uint32_t capacity = length;
    length = 0;
    if (!established_) return false;
    const TimeLimit wait(limit);
    char input[kRecordReadSize];
    // A record may arrive in pieces: read on until it yields bytes, the peer
    // closes, or the bound runs out.
    while (plainRead_ == plain_.size() && !closed_) {
        plain_.clear();
        plainRead_ = 0;
        uint32_t received = sizeof input;
        if (!OverlappedReadWithin(handle_, input, received, record_, wait.Left())) return false;
        if (received == 0) {
            // Without the close notification nothing says that the reply was
            // not cut off; the caller sees the close, the message the reason.
            Fail(TlsFailure::kConnection, TlsCause::kNoCloseNotify);
            return true;
        }
        TlsRead read = channel_.Decrypt(input, received, plain_);
        if (read == TlsRead::kFailed) return Fail(TlsFailure::kConnection, channel_.Reason());
        if (read == TlsRead::kClosed) closed_ = true;
        if (plain_.empty() && wait.Expired()) {
            SetLastErrorCode(kErrorTimeout);
            return false;
        }
    }
    size_t available = plain_.size() - plainRead_;
    uint32_t taken = available < capacity ? static_cast<uint32_t>(available) : capacity;
    std::memcpy(buffer, plain_.data() + plainRead_, taken);
    plainRead_ += taken;
    length = taken;
    return true;
}

// A server that ends the session with an alert while the data goes out has
// its alert waiting unread when the connection refuses the next write: that
// alert, not the refused write, says what went wrong.
void CTlsStream::ReadPendingAlert()
{
    uint32_t error = LastErrorCode();
    char input[kRecordReadSize];
    uint32_t received = sizeof input;
    if (OverlappedReadWithin(handle_, input, received, record_, kAlertLookMs) && received > 0) {
        std::string plain;
        if (channel_.Decrypt(input, received, plain) == TlsRead::kFailed)
            Fail(TlsFailure::kConnection, channel_.Reason());
        ClearSecret(&plain[0], plain.size());
    }
    SetLastErrorCode(error);
}

bool CTlsStream::Close()
{
    if (!established_ || closed_) return false;
    std::string out;
    if (!channel_.Close(out)) return false;
    established_ = false;
    return SendRecords(out);
}
