// One client conversation with one SMTP server: the connection (greeting and
// HELO, or the secure opening of smtp/secure_opening.h), the mail transaction
// (smtp/smtp_transaction.cpp), and its end (QUIT).
//
// A session owns its conversation engine (smtp/smtp_exchange.h), which owns
// the connection: no handle outlives the session, even when the server refuses
// QUIT. Every read and write is bounded by the time-out given to Connect.
// Operations report only success or failure; what the server said and which
// step failed are kept in the session's outcome (smtp/session_outcome.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/io.h"
#include "smtp/server_capabilities.h"
#include "smtp/session_outcome.h"
#include "smtp/session_security.h"
#include "smtp/smtp_exchange.h"

struct HostAddressEntry;
class CMimeMessage;

class CSmtpSession {
public:
    CSmtpSession() = default;
    ~CSmtpSession();
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    // Connects to `host` on the low 16 bits of `port`, waits for the greeting
    // and says HELO. `host` is a name, an IPv4 or IPv6 literal, or a list of
    // them separated by ';' or ',' (smtp/relay_walk.h): each relay in the order
    // given, each of its addresses in the resolver's order, one attempt at a
    // time, until one greets with 220. An address that refuses, cannot be
    // reached, falls silent or greets with anything else is followed by the
    // next; a relay whose greeting was accepted (or whose certificate or TLS
    // handshake failed) ends the walk, whatever happens after. `timeout` in
    // milliseconds bounds the whole walk, each attempt taking its share
    // (AttemptBudget), and then every later read and write (kInfinite: no
    // limit). The attempts that moved on are kept in the outcome. False on a
    // session that is already connected, without touching it.
    bool Connect(const char16_t* host, int32_t port, uint32_t timeout);
    // What the next Connect asks beyond a plain relay; the object must outlive
    // the connection. Without it, or with nothing asked of it, Connect says
    // HELO and nothing else changes. Otherwise Connect runs the secure opening
    // (smtp/secure_opening.h); `server` is the name the certificate is checked
    // for unless the settings name another.
    void UseSecurity(const SessionSecurity& security, const std::u16string& server);
    // What became of the session so far, also after the connection is gone.
    // Writable for the tools that plant a reply before a step.
    const SessionOutcome& Outcome() const { return outcome; }
    SessionOutcome& Outcome() { return outcome; }
    // QUIT, shutdown and close (QUIT's reply only, when the transaction sent
    // QUIT with its data). False when there is no connection, and false with
    // the connection kept when QUIT or the shutdown fails.
    bool Disconnect() { return exchange.Quit(); }
    // Disconnect, and the connection dropped whatever the server answers: how
    // every session ends, at the latest when it goes out of scope.
    void End();
    bool IsConnected() const { return exchange.IsConnected(); }
    // The connection closed without a word and without a wait.
    void DropConnection() { exchange.Drop(); }
    // Takes over a connection that is already past its greeting and HELO, with
    // every transfer bounded by `timeout`; for tools that play the server over
    // a socket pair. False when the session is connected already.
    bool Attach(IoHandle socket, uint32_t timeout);

    // One mail transaction for the message. `recipients` (a list of addresses)
    // and `sender`, when not null, replace the message's envelope and sender;
    // an empty override is not an absent one. True when the server accepted
    // the end of data. A refusal that leaves the transaction half done is
    // followed by RSET; a server that closed, answered 421 or fell silent gets
    // nothing more, and a data section that could not be written whole is never
    // ended: the connection is dropped instead. Where the server of an EHLO
    // session offers PIPELINING, the commands go in groups and QUIT goes with
    // the data, so the session can only end after it; where it offers
    // CHUNKING, the message goes as BDAT chunks.
    bool Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender);
    // One "RCPT TO" for every address of the 8-bit list (smtp/recipient_list.h),
    // each answered (250 or 251) before the next and its reply kept in the
    // outcome; a refused one is followed by RSET, unless the mail goes on to
    // the others (DeliverToAccepted). Then false only when the server accepted
    // none of them, or a refusal ended the transaction all the same.
    bool SendRecipients(const char* list);
    // Whether a refused RCPT TO leaves the transaction to go on to the
    // recipients that the server accepts (false: the first refusal ends it).
    void DeliverToAccepted(bool partial) { partialDelivery = partial; }
    // RSET; a refused RSET also ends the connection.
    bool Reset() { return exchange.Reset(); }

    // Whether a pipelining session's transaction leaves the connection open
    // instead of sending QUIT with the data, so that the session can be kept
    // for the next call (smtp/session_pool.h).
    void KeepOpenAfterTransmit(bool keep) { keepOpen = keep; }
    // After a successful Transmit: the connection is open and healthy, every
    // recipient was taken, nothing was refused and the server has not said
    // it closes (no 421, nothing read ahead of a command, no TLS failure).
    bool Keepable() const;
    // Forgets what belongs to the call before the session is kept: the
    // security settings, every form of the credentials and the outcome.
    void Idle();
    // Takes a kept session back for a call with these settings: every
    // transfer bounded by `timeout`, the credentials' forms censored again.
    void Resume(const SessionSecurity& security, const std::u16string& server, uint32_t timeout);

    // The connection's handle, for tests that look at the socket's options.
    IoHandle Socket() const { return exchange.Transport().Handle(); }

private:
    // How one attempt of the walk ended.
    enum class AttemptEnd { kOpened, kMovesOn, kEndsWalk };
    AttemptEnd Attempt(const std::u16string& relay, const HostAddressEntry& address, const std::u16string& tlsServer,
                       uint32_t share, uint32_t timeout);
    AttemptEnd MoveOn(ConnectionAttempt attempt);
    void ForgetLastAttempt();
    uint32_t ConnectWithin(const HostAddressEntry& server, uint32_t timeout);
    bool Open(const std::u16string& tlsServer);
    bool EightBitBody(const CMimeMessage& message) const;
    bool SendRecipient(const char* address);
    // Whether the refusal of one recipient ends the transaction: always, unless
    // the mail goes on to the accepted ones; and whenever no reply came or the
    // server is closing, since nothing more can be sent.
    bool RefusalEndsTransaction(const RecipientReply& refused) const;
    // After a refused recipient: false when its refusal ends the transaction,
    // whose failure it then is; true when the mail goes on without it.
    bool TakeRefusal(RecipientReply& refused);
    bool AnyRecipientAccepted() const;
    // The last step's reply as the outcome keeps it: none when no reply came.
    ServerReply LastReply(const char* buffer) const;
    bool FailTransaction(const char* buffer);
    bool SendEnvelopeRecipients(CMimeMessage& message, const char* recipients);
    bool SendData(CMimeMessage& message, char* buffer, bool withQuit);
    // The pipelined transaction (smtp/smtp_transaction.cpp).
    enum class Envelope { Accepted, Refused, Lost };
    bool TransmitPipelined(CMimeMessage& message, std::string group, const char* list);
    bool AfterEnvelope(CMimeMessage& message, Envelope envelope, char* buffer);
    Envelope AwaitEnvelope(const char* list, char* buffer);
    bool SendChunks(CMimeMessage& message, std::string before, bool pipelined, const char* list);
    bool Chunking() const { return saidEhlo && capabilities.chunking; }
    bool Pipelining() const { return saidEhlo && capabilities.pipelining; }

    SessionOutcome outcome;
    CSmtpExchange exchange{outcome};

    const SessionSecurity* security = nullptr;
    std::u16string serverName;
    bool saidEhlo = false;
    bool partialDelivery = false;
    bool keepOpen = false;
    ServerCapabilities capabilities;
};
