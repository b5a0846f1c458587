#include "smtp/smtp_exchange.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "smtp/helo_name.h"
#include "smtp/reply_io.h"
#include "smtp/reply_number.h"
#include "smtp/session_outcome.h"

namespace {

const char kResetCommand[] = "RSET\r\n";
const char kQuitCommand[] = "QUIT\r\n";

// In the order of SmtpStep. A recipient is taken with 250, or with 251 (not
// local, will be forwarded). The greeting's reply, cut off part-way, is not
// kept: the session has said nothing yet that it could answer. A refused EHLO
// may still be followed by HELO, so the secure dialogue decides what comes
// next; AUTH and each answer to its challenges take 235 (done) or 334 (the
// next challenge), and a refused one is left to the secure dialogue too, which
// ends a verified TLS session with QUIT.
constexpr ExchangeStep kSteps[] = {
    // step             accepted    refusal              cut reply kept
    {SmtpStep::Greeting, {220, 0}, OnRefusal::Drop, false},
    {SmtpStep::Helo, {250, 0}, OnRefusal::Drop, true},
    {SmtpStep::MailFrom, {250, 0}, OnRefusal::KeepReply, true},
    {SmtpStep::RcptTo, {250, 251}, OnRefusal::Reset, true},
    {SmtpStep::Data, {354, 0}, OnRefusal::Reset, true},
    {SmtpStep::EndOfData, {250, 0}, OnRefusal::KeepReply, true},
    {SmtpStep::Reset, {250, 0}, OnRefusal::Quit, true},
    {SmtpStep::Quit, {221, 0}, OnRefusal::KeepReply, true},
    {SmtpStep::Ehlo, {250, 0}, OnRefusal::KeepReply, true},
    {SmtpStep::StartTls, {220, 0}, OnRefusal::Drop, true},
    {SmtpStep::Auth, {235, 334}, OnRefusal::KeepReply, true},
    {SmtpStep::Bdat, {250, 0}, OnRefusal::KeepReply, true},
};

constexpr bool InStepOrder()
{
    for (size_t i = 0; i < sizeof kSteps / sizeof kSteps[0]; ++i) {
        if (static_cast<size_t>(kSteps[i].step) != i) return false;
    }
    return true;
}
static_assert(InStepOrder(), "the table is indexed by SmtpStep");

} // namespace

const ExchangeStep& StepRow(SmtpStep step) { return kSteps[static_cast<int>(step)]; }

bool Accepts(const ExchangeStep& row, const char* reply)
{
    int32_t code = ReplyCodeOf(reply);
    for (int32_t accepted : row.accepted) {
        if (accepted != 0 && code == accepted) return true;
    }
    return false;
}

bool CSmtpExchange::Send(const char* command, uint32_t length)
{
    if (length == 0) return true;
    transport_.DropReadAhead();
    return transport_.Write(command, length);
}

bool CSmtpExchange::SendGroup(const char* bytes, size_t length)
{
    // A chunk of the message is at most a sink's buffer and the commands before it.
    if (Send(bytes, static_cast<uint32_t>(length))) return true;
    Drop();
    return false;
}

CSmtpExchange::Outcome CSmtpExchange::Await(SmtpStep step, char* buffer)
{
    replied_ = false;
    Outcome outcome = Receive(StepRow(step), buffer, 0);
    if (outcome == Outcome::Lost) Drop();
    return outcome;
}

// The reply kept (kReplyCapacity) or whole (`wholeRoom`), censored of the
// credentials sent before the session looks at it.
bool CSmtpExchange::ReadInto(char* buffer, uint32_t& received, uint32_t wholeRoom)
{
    received = wholeRoom != 0 ? wholeRoom : kReplyCapacity;
    bool read = wholeRoom != 0 ? transport_.ReadWholeReply(buffer, received) : transport_.ReadReply(buffer, received);
    replyTooLong_ = wholeRoom != 0 && !read && LastErrorCode() == kErrorMoreData;
    // A reply that ends where TLS failed, a close without the close
    // notification included, may be cut anywhere: it is only part of one.
    if (transport_.TlsFailed()) read = false;
    received = static_cast<uint32_t>(secrets_.Censor(buffer, received, wholeRoom != 0 ? wholeRoom : kReplyCapacity));
    return read;
}

CSmtpExchange::Outcome CSmtpExchange::Receive(const ExchangeStep& row, char* buffer, uint32_t wholeRoom)
{
    uint32_t received = 0;
    bool read = ReadInto(buffer, received, wholeRoom);
    replied_ = received > 0;
    if (replied_ && reboundAfterReply_) {
        transport_.Record()->waitLimit = boundAfterReply_;
        reboundAfterReply_ = false;
    }
    if (received == 0) return Outcome::Lost; // closed, failed or silent: nothing to keep
    buffer[received] = '\0';
    if (read && Accepts(row, buffer)) return Outcome::Accepted;
    // A reply too long to read whole is no answer that could be shown.
    if ((read || row.keepsCutReply) && !replyTooLong_) outcome_.RecordReply(buffer);
    // Part of a reply, then nothing more, is a lost conversation, and so is the
    // server's own announcement that it is closing.
    return !read || HasReplyCode(buffer, kServiceClosing) ? Outcome::Lost : Outcome::Refused;
}

CSmtpExchange::Outcome CSmtpExchange::Converse(const ExchangeStep& row, char* buffer, uint32_t length,
                                               uint32_t wholeRoom)
{
    // The command goes out of `buffer` and the reply comes back into it.
    replied_ = false;
    replyTooLong_ = false;
    if (!Send(buffer, length)) return Outcome::Lost;
    return Receive(row, buffer, wholeRoom);
}

bool CSmtpExchange::Exchange(SmtpStep step, char* buffer, uint32_t length, uint32_t wholeRoom)
{
    return Carry(step, buffer, length, wholeRoom, StepRow(step).onRefusal);
}

bool CSmtpExchange::Exchange(SmtpStep step, char* buffer, uint32_t length, OnRefusal onRefusal)
{
    return Carry(step, buffer, length, 0, onRefusal);
}

bool CSmtpExchange::Carry(SmtpStep step, char* buffer, uint32_t length, uint32_t wholeRoom, OnRefusal onRefusal)
{
    const ExchangeStep& row = StepRow(step);
    switch (Converse(row, buffer, length, wholeRoom)) {
    case Outcome::Accepted:
        if (step == SmtpStep::Greeting) Greeted();
        return true;
    case Outcome::Lost: Drop(); return false;
    case Outcome::Refused: break;
    }
    switch (onRefusal) {
    case OnRefusal::KeepReply: break;
    case OnRefusal::Reset: Reset(); break;
    case OnRefusal::Quit: Quit(); break;
    case OnRefusal::Drop: Drop(); break;
    }
    return false;
}

bool CSmtpExchange::Hello(SmtpStep step, char* buffer, uint32_t wholeRoom)
{
    std::string name;
    if (!HeloName(transport_.Handle(), name)) return false;
    const char* format = step == SmtpStep::Ehlo ? "EHLO %s\r\n" : "HELO %s\r\n";
    int length = FormatCommand(buffer, kCommandLimit, format, name.c_str());
    return length >= 0 && Exchange(step, buffer, static_cast<uint32_t>(length), wholeRoom);
}

bool CSmtpExchange::Reset()
{
    transactionOpen_ = false;
    if (quitSent_) return false; // the session ends with the QUIT already sent
    char buffer[kCommandLimit + 1];
    std::memcpy(buffer, kResetCommand, sizeof kResetCommand);
    return Exchange(SmtpStep::Reset, buffer, CommandLength(kResetCommand));
}

bool CSmtpExchange::Quit()
{
    if (!IsConnected()) return false;
    char buffer[kCommandLimit + 1];
    if (quitSent_) {
        quitSent_ = false;
        if (Await(SmtpStep::Quit, buffer) != Outcome::Accepted) return false;
    } else {
        std::memcpy(buffer, kQuitCommand, sizeof kQuitCommand);
        if (!Exchange(SmtpStep::Quit, buffer, CommandLength(kQuitCommand))) return false;
    }
    // The close notification tells the server that nothing was cut off.
    transport_.EndTls();
    if (!transport_.Shutdown()) return false;
    return transport_.Close();
}

void CSmtpExchange::Greeted()
{
    outcome_.greeted = true;
    if (reboundAfterGreeting_) transport_.Record()->waitLimit = boundAfterGreeting_;
}

void CSmtpExchange::Drop()
{
    transport_.Drop();
    transactionOpen_ = false;
    quitSent_ = false;
}
