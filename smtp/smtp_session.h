// One client conversation with one SMTP server: the connection (greeting and
// HELO), its end (QUIT), and the first reply that the server refused.
//
// A session owns its connection (smtp/smtp_transport.h): no handle outlives it,
// even when the server refuses QUIT. Every command and reply of the
// conversation, the greeting included, is one step of the table in
// smtp/smtp_exchange.h, carried out by Exchange. Every read and write is
// bounded by the time-out given to Connect. Operations report only success or
// failure; what the server said is kept by RecordReply.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io.h"
#include "smtp/reply_io.h"
#include "smtp/server_capabilities.h"
#include "smtp/session_security.h"
#include "smtp/smtp_exchange.h"
#include "smtp/smtp_transport.h"

struct HostAddress;
class CMimeMessage;
class COutputSink;

// The step of a secure session that failed, when one did (kNone otherwise:
// the connection, the greeting or HELO/EHLO failed as in a plain session).
enum class SecureStep {
    kNone,
    kNoStartTls,             // STARTTLS required and not offered
    kStartTlsRefused,        // the server's reply is kept
    kStartTlsInjection,      // bytes after the 220 of STARTTLS, before the handshake
    kTls,                    // Tls() says which part and why
    kCredentialsWithoutTls,  // nothing was sent
    kNoCommonMechanism,      // the server's list is in OfferedAuth()
    kAuthentication,         // the server's reply is kept
};

// DumpMessage: write the MAIL FROM line / the RCPT TO lines before the message.
constexpr uint32_t DumpSender = 1;
constexpr uint32_t DumpRecipients = 2;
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
    // HELO and nothing else changes. Otherwise Connect says EHLO and runs TLS
    // (before the greeting, or after STARTTLS) and AUTH as the settings ask
    // (smtp/secure_dialogue.cpp); `server` is the name the certificate is
    // checked for unless the settings name another.
    void UseSecurity(const SessionSecurity& security, const std::u16string& server);
    SecureStep FailedStep() const { return failedStep; }
    // What became of the TLS handshake and checks, also after the connection is gone.
    const TlsOutcome& Tls() const { return tlsOutcome; }
    // The mechanisms the server offered, for kNoCommonMechanism.
    std::string OfferedAuth() const { return capabilities.AuthList(); }
    // QUIT, shutdown and close. False when there is no connection, and false
    // with the connection kept when QUIT or the shutdown fails.
    bool Disconnect();
    // Disconnect, and the connection dropped whatever the server answers: how
    // every session ends, at the latest when it goes out of scope.
    void End();
    bool IsConnected() const { return transport.IsOpen(); }
    // Takes over a connection that is already past its greeting and HELO, with
    // every transfer bounded by `timeout`; for tools that play the server over
    // a socket pair. False when the session is connected already.
    bool Attach(IoHandle socket, uint32_t timeout);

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
    // One "RCPT TO" for every address of the 8-bit list (smtp/recipient_list.h),
    // each answered (250 or 251) before the next; a refused one is followed by RSET.
    bool SendRecipients(const char* list);
    // RSET; a refused RSET also ends the connection.
    bool Reset();
    // The message written to a file created anew, as Transmit sends it after
    // DATA, preceded by "DATA\r\n" (and by the sender and recipient lines when
    // asked for). Uses none of the connection. Only a regular disk file is
    // written; each write waits at most `waitLimit` milliseconds.
    bool DumpMessage(const char16_t* path, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
                     uint32_t flags, uint32_t waitLimit = kDefaultDumpWaitLimit);

    // The connection's handle and record, for the exchanges that run over it.
    IoHandle Socket() const { return transport.Handle(); }
    OverlappedRecord* Overlapped() { return transport.Record(); }

private:
    bool WriteDump(COutputSink& sink, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
                   uint32_t flags);
    bool ConnectWithin(const HostAddress& server, uint32_t timeout);
    bool SayHelo();
    void Release();

    // The secure dialogue (smtp/secure_dialogue.cpp).
    bool OpenDialogue();
    bool SayEhlo(bool mayFallBack);
    bool StartTlsCommand();
    bool StartTls();
    bool Authenticate();
    bool FailStep(SecureStep step);
    void ForgetReply() { replyCode = 0; replyText[0] = '\0'; }
    bool EightBitBody(const CMimeMessage& message) const;

    // One step of the conversation: writes the `length` bytes of the command in
    // `buffer` (none for the greeting and the end of data, which the data
    // section carries), reads the reply into `buffer` and returns whether the
    // step's row accepts it. Otherwise the reply is kept and the row's refusal
    // carried out, or, when the conversation is lost, the connection dropped.
    bool Exchange(SmtpStep step, char* buffer, uint32_t length);
    // The command and its reply alone: the reply kept when it does not accept
    // the step. Lost: the conversation cannot go on.
    enum class Outcome { Accepted, Refused, Lost };
    Outcome Converse(const ExchangeStep& row, char* buffer, uint32_t length);
    bool SendEnvelopeRecipients(CMimeMessage& message, const char* recipients);
    bool SendData(CMimeMessage& message, char* buffer);

    CSmtpTransport transport;
    // MAIL FROM was accepted, and neither RSET nor the end of data has ended
    // the transaction since.
    bool transactionOpen = false;
    char replyText[kReplyCapacity + 1] = {};
    int32_t replyCode = 0;

    const SessionSecurity* security = nullptr;
    std::u16string serverName;
    TlsOutcome tlsOutcome;
    bool saidEhlo = false;
    ServerCapabilities capabilities;
    SecureStep failedStep = SecureStep::kNone;
};
