#include "smtp/smtp_exchange.h"

#include <cstddef>

#include "smtp/reply_number.h"

namespace {

// In the order of SmtpStep. A recipient is taken with 250, or with 251 (not
// local, will be forwarded). The greeting's reply, cut off part-way, is not
// kept: the session has said nothing yet that it could answer. A refused EHLO
// may still be followed by HELO, so the secure dialogue decides what comes
// next; AUTH and each answer to its challenges take 235 (done) or 334 (the
// next challenge).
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
    {SmtpStep::Auth, {235, 334}, OnRefusal::Drop, true},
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
