// The byte stream of one connection to the server: its socket and the
// overlapped record that carries every transfer on it, with the record's event,
// made and closed together. Every command and every reply of a session goes
// through Write and ReadReply here, so that a layer which changes how the bytes
// travel sits in this one place and the exchange above it stays as it is. The
// data section's gathered writes come here as well (it is their CStreamWriter).
//
// With TLS started, every write and read from then on goes through the TLS
// layer (smtp/tls_stream.h), which moves its records over the same socket and
// record; the layer goes with the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/io.h"
#include "platform/sockets.h"
#include "smtp/tls_stream.h"
#include "stream/stream_writer.h"

class CSmtpTransport final : public CStreamWriter {
public:
    CSmtpTransport() = default;
    ~CSmtpTransport() = default;
    CSmtpTransport(const CSmtpTransport&) = delete;
    CSmtpTransport& operator=(const CSmtpTransport&) = delete;

    // A new overlapped stream socket of `family` (nothing else is set up yet).
    bool Open(int family);
    // Takes over a socket opened elsewhere, dropping the one held before.
    void Adopt(IoHandle socket) { socket_.Reset(socket); }
    // The record's event, and the bound of every later transfer: a server that
    // accepts and then falls silent must not hold the caller's thread.
    bool StartIo(uint32_t timeout);

    // All of `length` bytes (stream/overlapped_transfer.h).
    bool Write(const void* data, uint32_t length) override;
    // One whole reply (smtp/reply_io.h). In a pipelined conversation a read
    // may bring the start of the replies that follow; they wait here for the
    // next ReadReply.
    bool ReadReply(char* buffer, uint32_t& length);
    // One reply read whole within `length`, or a failure (smtp/reply_io.h).
    bool ReadWholeReply(char* buffer, uint32_t& length);
    // From now on replies are read one by one, as a pipelined group of
    // commands needs them.
    void PipelineReplies() { pipelined_ = true; }
    // What the server sent before a command that would have to answer it: a
    // reply ahead of its command is no reply, so it goes.
    void DropReadAhead() { ahead_.clear(); }
    // Whether the server sent something that no command has asked for yet.
    bool HasReadAhead() const { return !ahead_.empty(); }
    // A new bound for every later transfer (a kept connection's next call).
    void Rebound(uint32_t timeout) { record_.waitLimit = timeout; }

    // The TLS handshake over the connection, bounded as a whole by the
    // record's time-out, and the checks of the certificate and the protocol.
    // The outcome is kept in `outcome` either way.
    bool StartTls(const TlsPeer& peer, TlsOutcome& outcome);
    bool HasTls() const { return tls_ != nullptr; }
    // TLS is up, its certificate verified, and no record or transfer has failed.
    bool TlsEstablished() const { return tls_ && tls_->Established(); }
    // A record, a transfer or the close under TLS failed since the handshake.
    bool TlsFailed() const { return tls_ && tls_->Failure() != TlsFailure::kNone; }
    // The close notification, when TLS is up and healthy.
    void EndTls();

    // shutdown(SD_BOTH); the connection stays open.
    bool Shutdown();
    // closesocket and the event. The connection is gone even when the close
    // fails; true when it succeeded.
    bool Close();
    // Shutdown and close without a word to the server, whatever state it is in.
    void Drop();

    bool IsOpen() const { return socket_.IsOpen(); }
    IoHandle Handle() const { return socket_.Get(); }
    OverlappedRecord* Record() { return &record_; }

private:
    void EndIo();
    // Keeps a failure of the TLS layer in the outcome given to StartTls, so
    // that it outlives the layer.
    bool NoteTls(bool succeeded);

    std::unique_ptr<CTlsStream> tls_;
    TlsOutcome* tlsOutcome_ = nullptr;
    ScopedSocket socket_;
    ScopedIoEvent event_;
    OverlappedRecord record_;
    bool pipelined_ = false;
    std::string ahead_;
};
