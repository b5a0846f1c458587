// One client conversation with one SMTP server: the connection (greeting and
// HELO), its end (QUIT), and the first reply that the server refused.
//
// A session owns its socket and the event of its overlapped record; no handle
// outlives it, even when the server refuses QUIT. Every read and write of the
// conversation is bounded by the time-out given to Connect. Operations report
// only success or failure; what the server said is kept by RecordReply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/io.h"
#include "smtp/server_capabilities.h"
#include "smtp/session_security.h"
#include "smtp/stream_io.h"
#include "smtp/tls_stream.h"

struct HostAddress;
class CMimeMessage;

// SendRecipients: read and check the reply after every RCPT TO.
constexpr uint32_t CheckReplies = 4;
// DumpMessage: write the MAIL FROM line / the RCPT TO lines before the message.
constexpr uint32_t DumpSender = 1;
constexpr uint32_t DumpRecipients = 2;
// The step of a secure session that failed, when one did (kNone otherwise:
// the connection, the greeting or HELO/EHLO failed as in a plain session).
enum class SecureStep {
    kNone,
    kNoStartTls,             // STARTTLS required and not offered
    kStartTlsRefused,        // the server's reply is kept
    kStartTlsInjection,      // bytes after the 220 of STARTTLS, before the handshake
    kTls,                    // the TLS layer says which part (TlsFailure) and why
    kCredentialsWithoutTls,  // nothing was sent
    kNoCommonMechanism,      // the server's list is kept in OfferedAuth()
    kAuthentication,         // the server's reply is kept
};

// The bound on each of the dump's writes when the caller gives none: the
// default @timeout. A dump file is a regular file, but its disk may still stall.
constexpr uint32_t kDefaultDumpWaitLimit = 10000;

class CSmtpSession {
public:
    CSmtpSession() = default;
    ~CSmtpSession();
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    // Connects to `host` (a name or a literal IPv4 address) on the low 16 bits
    // of `port`, waits for the greeting and says HELO. `timeout` in milliseconds
    // bounds the connect and every later read and write (kInfinite: no limit).
    // False on a session that is already connected, without touching it.
    bool Connect(const char16_t* host, int32_t port, uint32_t timeout);
    // What the next Connect asks beyond a plain relay; the object must outlive
    // the connection. Without it, or with nothing asked of it, Connect says
    // HELO and nothing else changes. Otherwise Connect says EHLO, runs TLS
    // (before the greeting, or after STARTTLS) and AUTH as the settings ask;
    // `server` is the name the certificate is checked for unless the settings
    // name another.
    void UseSecurity(const SessionSecurity& security, const std::u16string& server);
    SecureStep FailedStep() const { return failedStep; }
    // The TLS layer's account of its start, also after the connection is gone.
    const TlsOutcome& Tls() const { return tlsOutcome; }
    // The mechanisms the server offered, for kNoCommonMechanism.
    std::string OfferedAuth() const { return capabilities.AuthList(); }
    // QUIT, shutdown and close. False when there is no connection, and false
    // with the connection kept when QUIT or the shutdown fails.
    bool Disconnect();
    bool IsConnected() const { return socket != kInvalidIoHandle; }

    // Keeps the reply in `text` if it is the first refused reply that starts
    // with a nonzero number.
    void RecordReply(const char* text);
    int32_t ReplyCode() const { return replyCode; }
    const char* ReplyText() const { return replyText; }

    // One mail transaction for the message. `recipients` (a list of addresses)
    // and `sender`, when not null, replace the message's envelope and sender;
    // an empty override is not an absent one. True when the server accepted
    // the end of data. A refusal that leaves the transaction half done is
    // followed by RSET; a server that closed, answered 421 or fell silent gets
    // nothing more, and a data section that could not be written whole is never
    // ended: the connection is dropped instead.
    bool Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender);
    // One "RCPT TO" for every address of the 8-bit list on the handle; with
    // CheckReplies each is answered (250 or 251) before the next.
    bool SendRecipients(IoHandle handle, const char* list, OverlappedRecord* record, uint32_t flags);
    // RSET; a refused RSET also ends the connection.
    bool Reset();
    // The message written to a file created anew, as Transmit sends it after
    // DATA, preceded by "DATA\r\n" (and by the sender and recipient lines when
    // asked for). Uses none of the connection. Only a regular disk file is
    // written; each write waits at most `waitLimit` milliseconds.
    bool DumpMessage(const char16_t* path, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
                     uint32_t flags, uint32_t waitLimit = kDefaultDumpWaitLimit);

    // The connection's handle and record, for the exchanges that run over it.
    IoHandle Socket() const { return socket; }
    OverlappedRecord* Overlapped() { return &overlapped; }

private:
    bool WriteDump(IoHandle file, OverlappedRecord* record, CMimeMessage& message, const char16_t* recipients,
                   const char16_t* sender, uint32_t flags);
    bool ConnectWithin(const HostAddress& server, uint32_t timeout);
    bool StartIo(uint32_t timeout);
    bool ReadGreeting();
    bool SayHelo();
    void Release();

    // The secure dialogue (smtp/secure_dialogue.cpp).
    bool OpenDialogue();
    bool SayEhlo(bool mayFallBack);
    bool StartTlsCommand();
    bool StartTls();
    bool Authenticate();
    bool FailStep(SecureStep step);
    bool EightBitBody(const CMimeMessage& message) const;

    // How one command-and-reply exchange of the transaction ended. Lost: the
    // write failed, no reply came within the time-out, the server closed, or it
    // answered 421; the conversation cannot go on.
    enum class Exchange { Accepted, Refused, Lost };
    using ReplyTest = bool (*)(const char* reply);
    Exchange Converse(IoHandle handle, OverlappedRecord* record, char* buffer, uint32_t length, ReplyTest accepts);
    // The reply to a command already written from `buffer`.
    Exchange AwaitReply(IoHandle handle, OverlappedRecord* record, char* buffer, ReplyTest accepts);
    bool EndExchange(Exchange outcome, const char* buffer);
    // A command of the secure dialogue and its whole reply, `replyLength` its
    // bytes (those after its last line included).
    Exchange Ask(const char* command, uint32_t length, char* reply, uint32_t& replyLength, int32_t accepted);
    bool SendRecipient(IoHandle handle, const char* address, OverlappedRecord* record, uint32_t flags);
    bool SendEnvelopeRecipients(CMimeMessage& message, const char* recipients);

    IoHandle socket = kInvalidIoHandle;
    OverlappedRecord overlapped;
    char replyText[kReplyCapacity + 1] = {};
    int32_t replyCode = 0;

    const SessionSecurity* security = nullptr;
    std::u16string serverName;
    std::unique_ptr<CTlsStream> tls;
    TlsOutcome tlsOutcome;
    bool saidEhlo = false;
    ServerCapabilities capabilities;
    SecureStep failedStep = SecureStep::kNone;
};
