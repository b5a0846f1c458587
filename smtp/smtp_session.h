// One client conversation with one SMTP server: the connection (greeting and
// HELO), its end (QUIT), and the first reply that the server refused.
//
// A session owns its socket and the event of its overlapped record; no handle
// outlives it, even when the server refuses QUIT. Every read and write of the
// conversation is bounded by the time-out given to Connect. Operations report
// only success or failure; what the server said is kept by RecordReply.
#pragma once

#include <cstdint>

#include "platform/io.h"
#include "smtp/stream_io.h"

struct HostAddress;
class CMimeMessage;

// SendRecipients: read and check the reply after every RCPT TO.
constexpr uint32_t CheckReplies = 4;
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

    // How one command-and-reply exchange of the transaction ended. Lost: the
    // write failed, no reply came within the time-out, the server closed, or it
    // answered 421; the conversation cannot go on.
    enum class Exchange { Accepted, Refused, Lost };
    using ReplyTest = bool (*)(const char* reply);
    Exchange Converse(IoHandle handle, OverlappedRecord* record, char* buffer, uint32_t length, ReplyTest accepts);
    // The reply to a command already written from `buffer`.
    Exchange AwaitReply(IoHandle handle, OverlappedRecord* record, char* buffer, ReplyTest accepts);
    bool EndExchange(Exchange outcome, const char* buffer);
    bool SendRecipient(IoHandle handle, const char* address, OverlappedRecord* record, uint32_t flags);
    bool SendEnvelopeRecipients(CMimeMessage& message, const char* recipients);

    IoHandle socket = kInvalidIoHandle;
    OverlappedRecord overlapped;
    char replyText[kReplyCapacity + 1] = {};
    int32_t replyCode = 0;
};
