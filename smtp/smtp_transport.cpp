#include "smtp/smtp_transport.h"

#include "smtp/reply_io.h"
#include "stream/overlapped_transfer.h"

bool CSmtpTransport::Open(int family)
{
    socket_.Reset(CreateOverlappedStreamSocket(family));
    return socket_.IsOpen();
}

bool CSmtpTransport::StartIo(uint32_t timeout)
{
    record_ = OverlappedRecord{};
    record_.event = event_.Create() ? event_.Get() : nullptr;
    record_.waitLimit = timeout;
    return record_.event != nullptr;
}

bool CSmtpTransport::Write(const void* data, uint32_t length)
{
    if (tls_) return NoteTls(tls_->Write(data, length));
    return OverlappedWrite(socket_.Get(), data, length, &record_);
}

bool CSmtpTransport::ReadReply(char* buffer, uint32_t& length)
{
    if (tls_) return NoteTls(::ReadReply(*tls_, buffer, length, record_.waitLimit));
    return ::ReadReply(socket_.Get(), buffer, length, &record_);
}

bool CSmtpTransport::ReadWholeReply(char* buffer, uint32_t& length)
{
    if (tls_) return NoteTls(::ReadWholeReply(*tls_, buffer, length, record_.waitLimit));
    return ::ReadWholeReply(socket_.Get(), buffer, length, &record_);
}

bool CSmtpTransport::StartTls(const TlsPeer& peer, TlsOutcome& outcome)
{
    tls_.reset(new CTlsStream(socket_.Get(), &record_));
    bool started = tls_->Start(peer, record_.waitLimit);
    outcome = tls_->Outcome();
    tlsOutcome_ = &outcome;
    return started;
}

// Also after a read that succeeded: a close without the close notification
// ends the read as a close does, and is a failure all the same.
bool CSmtpTransport::NoteTls(bool succeeded)
{
    if (tlsOutcome_ && tls_->Failure() != TlsFailure::kNone && tlsOutcome_->failure == TlsFailure::kNone)
        *tlsOutcome_ = tls_->Outcome();
    return succeeded;
}

void CSmtpTransport::EndTls()
{
    if (tls_) tls_->Close();
}

bool CSmtpTransport::Shutdown() { return ShutdownSocket(socket_.Get()) == 0; }

bool CSmtpTransport::Close()
{
    bool closed = socket_.Close();
    EndIo();
    return closed;
}

void CSmtpTransport::Drop()
{
    EndIo();
    socket_.Drop();
}

void CSmtpTransport::EndIo()
{
    tls_.reset();
    tlsOutcome_ = nullptr;
    event_.Close();
    record_ = OverlappedRecord{};
}
