// The steps of a session's conversation, each one command (or none) and one
// reply, what the session does with a reply that does not accept it, and the
// conversation engine that carries out every step from this table over the
// connection. The rule for a lost conversation is written once, in the engine:
// a failed write, no reply within the time-out, a server that closed, or a 421
// (closing) answer ends the connection without another word, since RSET or
// QUIT would only wait out the time-out again.
#pragma once

#include <cstdint>

#include "platform/io.h"
#include "smtp/reply_io.h"
#include "smtp/secret_filter.h"
#include "smtp/smtp_transport.h"

struct SessionOutcome;

// The server's own announcement that it is closing the connection.
constexpr int32_t kServiceClosing = 421;

enum class SmtpStep { Greeting, Helo, MailFrom, RcptTo, Data, EndOfData, Reset, Quit, Ehlo, StartTls, Auth, Bdat };

// What follows a refusal, once the refused reply is kept (RecordReply).
enum class OnRefusal {
    KeepReply, // nothing more: the caller goes on or gives up
    Reset,     // RSET: the refusal leaves a transaction half done
    Quit,      // QUIT: the session cannot go on (a refused RSET)
    Drop,      // the connection is dropped without QUIT (a refused greeting or HELO)
};

struct ExchangeStep {
    SmtpStep step;
    int32_t accepted[2]; // the reply codes that accept the step; 0 fills the row
    OnRefusal onRefusal;
    bool keepsCutReply; // a reply cut off by a failure is kept as a refusal would be
};

// The step's row of the table.
const ExchangeStep& StepRow(SmtpStep step);

// Whether the reply's code is one that the row accepts.
bool Accepts(const ExchangeStep& row, const char* reply);

// The conversation over one connection: it owns the connection, sends each
// step's command, reads the whole reply within the connection's bound, keeps
// a refused reply in the session's outcome and carries out the row's rule for
// a refusal. Sending and reading are separate steps, so that commands may
// later go out together and their replies be read in order.
class CSmtpExchange {
public:
    explicit CSmtpExchange(SessionOutcome& outcome) : outcome_(outcome) {}
    CSmtpExchange(const CSmtpExchange&) = delete;
    CSmtpExchange& operator=(const CSmtpExchange&) = delete;

    // One step: writes the `length` bytes of the command in `buffer` (none for
    // the greeting and the end of data, which the data section carries), reads
    // the reply into `buffer` (room for kReplyCapacity and a terminator) and
    // returns whether the step's row accepts it. Otherwise the reply is kept
    // and the row's refusal carried out, or, when the conversation is lost,
    // the connection dropped. With `wholeRoom` (kWholeReplyLimit, room for it
    // and a terminator in `buffer`) the reply is read whole instead of cut at
    // kReplyCapacity, and one that does not fit ends the connection
    // (ReplyTooLong).
    bool Exchange(SmtpStep step, char* buffer, uint32_t length, uint32_t wholeRoom = 0);
    // The same with the rule for a refusal given instead of the row's.
    bool Exchange(SmtpStep step, char* buffer, uint32_t length, OnRefusal onRefusal);
    // HELO or EHLO (the step says which) with the name of this end of the
    // connection (smtp/helo_name.h); the reply comes back into `buffer`, of
    // room for kCommandLimit and a terminator, or for `wholeRoom` as Exchange.
    bool Hello(SmtpStep step, char* buffer, uint32_t wholeRoom = 0);
    // The bound of every transfer once the greeting is accepted, in place of
    // the shorter one that a connection attempt waits for the greeting with.
    void BoundAfterGreeting(uint32_t timeout)
    {
        boundAfterGreeting_ = timeout;
        reboundAfterGreeting_ = true;
    }
    // The same once any reply has come: a kept session waits for its first
    // reply with a share of the call's bound, so that one gone silent leaves
    // time for a new connection.
    void BoundAfterFirstReply(uint32_t timeout)
    {
        boundAfterReply_ = timeout;
        reboundAfterReply_ = true;
    }
    // Whether the last step got any reply at all: with none, `buffer` still
    // holds what was sent.
    bool Replied() const { return replied_; }
    // Whether the last step's reply did not fit the room for a whole reply.
    bool ReplyTooLong() const { return replyTooLong_; }

    // Every form of the credentials sent on this connection: each reply read
    // after one was added is censored before the session looks at it.
    CSecretFilter& Secrets() { return secrets_; }

    // What became of one reply.
    enum class Outcome { Accepted, Refused, Lost };
    // A group of commands that go out together (RFC 2920), or a chunk of the
    // message, in one write; what the server sent ahead of it is dropped, as
    // no reply comes before its command. A failed write loses the
    // conversation: the connection is dropped.
    bool SendGroup(const char* bytes, size_t length);
    // The next reply that a group awaits, read into `buffer` as Exchange
    // does: a refusal is kept and nothing more is done, so that the rest of
    // the group's replies can be read; a lost conversation drops the connection.
    Outcome Await(SmtpStep step, char* buffer);
    // QUIT went out with the end of the data: Quit reads its reply instead of
    // sending it, and no RSET can follow it.
    void QuitSent() { quitSent_ = true; }

    // RSET, which ends the transaction; a refused RSET also ends the connection.
    bool Reset();
    // QUIT, the close notification, shutdown and close. False when there is no
    // connection, and false with the connection kept when QUIT or the
    // shutdown fails.
    bool Quit();
    // Ends the connection without a word to the server, whatever state it is in.
    void Drop();

    // MAIL FROM was accepted, and neither RSET nor the end of data has ended
    // the transaction since.
    void OpenTransaction() { transactionOpen_ = true; }
    void CloseTransaction() { transactionOpen_ = false; }
    bool TransactionOpen() const { return transactionOpen_; }

    CSmtpTransport& Transport() { return transport_; }
    const CSmtpTransport& Transport() const { return transport_; }
    bool IsConnected() const { return transport_.IsOpen(); }

private:
    // The command and its reply alone: the reply kept when it does not accept
    // the step. Lost: the conversation cannot go on.
    Outcome Converse(const ExchangeStep& row, char* buffer, uint32_t length, uint32_t wholeRoom);
    // One step with the refusal's rule given: Exchange's body.
    bool Carry(SmtpStep step, char* buffer, uint32_t length, uint32_t wholeRoom, OnRefusal onRefusal);
    bool Send(const char* command, uint32_t length);
    Outcome Receive(const ExchangeStep& row, char* buffer, uint32_t wholeRoom);
    bool ReadInto(char* buffer, uint32_t& received, uint32_t wholeRoom);
    void Greeted();

    SessionOutcome& outcome_;
    CSmtpTransport transport_;
    CSecretFilter secrets_;
    bool transactionOpen_ = false;
    bool replied_ = false;
    bool replyTooLong_ = false;
    uint32_t boundAfterGreeting_ = 0;
    bool reboundAfterGreeting_ = false;
    uint32_t boundAfterReply_ = 0;
    bool reboundAfterReply_ = false;
    bool quitSent_ = false;
};
