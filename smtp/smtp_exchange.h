// The steps of a session's conversation, each one command (or none) and one
// reply, and what the session does with a reply that does not accept it. One
// routine (CSmtpSession::Exchange) carries out every step from this table, so
// the rule for a lost conversation is written once: a failed write, no reply
// within the time-out, a server that closed, or a 421 (closing) answer ends
// the connection without another word, since RSET or QUIT would only wait out
// the time-out again.
#pragma once

#include <cstdint>

// The server's own announcement that it is closing the connection.
constexpr int32_t kServiceClosing = 421;

enum class SmtpStep { Greeting, Helo, MailFrom, RcptTo, Data, EndOfData, Reset, Quit, Ehlo, StartTls, Auth };

// What follows a refusal, once the refused reply is kept (RecordReply).
enum class OnRefusal {
    KeepReply, // nothing more: the caller goes on or gives up
    Reset,     // RSET: the refusal leaves a transaction half done
    Quit,      // QUIT: the session cannot go on (a refused RSET)
    Drop,      // the connection is dropped without QUIT (a refused greeting or HELO)
};

struct ExchangeStep {
    SmtpStep step;
    int32_t accepted[2];  // the reply codes that accept the step; 0 fills the row
    OnRefusal onRefusal;
    bool keepsCutReply;   // a reply cut off by a failure is kept as a refusal would be
};

// The step's row of the table.
const ExchangeStep& StepRow(SmtpStep step);

// Whether the reply's code is one that the row accepts.
bool Accepts(const ExchangeStep& row, const char* reply);
