#include "front/recipient_outcomes.h"

#include <limits>
#include <memory>

#include "front/catalogue.h"
#include "front/xp_context.h"
#include "mime/conversion_code_page.h"
#include "mime/mime_message.h"
#include "platform/text.h"
#include "smtp/envelope.h"
#include "smtp/recipient_list.h"

namespace {

struct EnvelopePart {
    const std::string& (CMimeHeader::*list)() const;
    const char* kind;
};

// In envelope order.
constexpr EnvelopePart kEnvelopeParts[] = {
    {&CMimeHeader::ToList, "to"},
    {&CMimeHeader::CcList, "cc"},
    {&CMimeHeader::BccList, "bcc"},
};

// The envelope of one list, drawn by the same rules as the whole one: the
// bracketed addresses of To and Cc, the blind copies as they are.
std::string PartEnvelope(const CMimeMessage& message, const EnvelopePart& part)
{
    const std::string& list = (message.*part.list)();
    const std::string none;
    const std::string& to = part.list == &CMimeHeader::ToList ? list : none;
    const std::string& cc = part.list == &CMimeHeader::CcList ? list : none;
    const std::string& bcc = part.list == &CMimeHeader::BccList ? list : none;
    uint32_t size = EnvelopeSize(to, cc, bcc);
    std::unique_ptr<char[]> buffer(new char[size]);
    BuildEnvelope(to, cc, bcc, buffer.get(), &size);
    return std::string(buffer.get(), size);
}

struct ProtocolName {
    const char* library; // as the TLS channel names it
    const char* column;
};

constexpr ProtocolName kProtocolNames[] = {{"TLS 1.2", "TLSv1.2"}, {"TLS 1.3", "TLSv1.3"}};

// The protocol in use: after a handshake and checks that passed, also when the
// connection failed later.
std::string ProtocolInUse(const TlsOutcome& tls)
{
    if (tls.failure != TlsFailure::kNone && tls.failure != TlsFailure::kConnection) return "";
    for (const ProtocolName& entry : kProtocolNames) {
        if (tls.protocol == entry.library) return entry.column;
    }
    return tls.protocol;
}

// Every line of the reply, without the line end after its last.
std::string ReplyLines(const std::string& text)
{
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    if (end > 0 && text[end - 1] == '\r') --end;
    return text.substr(0, end);
}

void SetReply(RecipientResultRow& row, int32_t code, const std::string& text)
{
    if (code != 0) row.smtpCode = code;
    row.reply = ReplyLines(text);
}

void SetReply(RecipientResultRow& row, const ServerReply& reply) { SetReply(row, reply.code, reply.text); }

std::u16string AddressText(const std::string& address) { return WidenText(ConversionCodePage(), address); }

} // namespace

std::vector<EnvelopeRecipient> EnvelopeRecipients(const CMimeMessage& message)
{
    std::vector<EnvelopeRecipient> recipients;
    for (const EnvelopePart& part : kEnvelopeParts) {
        if ((message.*part.list)().empty()) continue;
        std::string envelope = PartEnvelope(message, part);
        ForEachRecipient(envelope.c_str(), [&](const char* address) {
            recipients.push_back({address, part.kind});
            return true;
        });
    }
    return recipients;
}

RecipientOutcomes::RecipientOutcomes(const SendMailArgs& args, CallClock::time_point callStart)
    : wanted_(args.results != 0), server_(args.server), start_(callStart)
{}

void RecipientOutcomes::TakeMessage(const CMimeMessage& message)
{
    if (!wanted_) return;
    envelope_ = EnvelopeRecipients(message);
    messageId_ = message.MessageId();
}

void RecipientOutcomes::TakeSession(const SessionOutcome& outcome, bool opened)
{
    end_ = CallClock::now();
    ended_ = true;
    if (!wanted_) return;
    outcome_ = outcome;
    opened_ = opened;
}

int32_t RecipientOutcomes::ElapsedMs() const
{
    CallClock::time_point end = ended_ ? end_ : CallClock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start_).count();
    if (ms < 0) return 0;
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(ms);
}

// The columns that every row of the call shares.
RecipientResultRow RecipientOutcomes::CommonRow() const
{
    RecipientResultRow row;
    row.server = server_;
    row.address = outcome_.connectedAddress;
    row.tls = ProtocolInUse(outcome_.tls);
    // AUTH is the opening's last step: a session that got through it logged in.
    if (opened_) row.auth = outcome_.usedAuth;
    row.elapsedMs = ElapsedMs();
    return row;
}

RecipientResultRow RecipientOutcomes::RecipientRow(size_t index) const
{
    const EnvelopeRecipient& recipient = envelope_[index];
    RecipientResultRow row = CommonRow();
    row.recipient = AddressText(recipient.address);
    row.kind = recipient.kind;
    row.messageId = messageId_;
    // The transaction sends the envelope in this order, so the n-th reply is the n-th recipient's.
    const std::vector<RecipientReply>& replies = outcome_.recipients;
    if (index >= replies.size() || replies[index].address != recipient.address) {
        row.status = "not_tried";
        return row;
    }
    const RecipientReply& reply = replies[index];
    if (!reply.accepted && reply.code != 0) {
        row.status = "refused";
        SetReply(row, reply.code, reply.text);
    } else if (reply.accepted && outcome_.mailTaken) {
        row.status = "sent";
        SetReply(row, outcome_.endOfData);
        row.queueReply = row.reply;
    } else {
        row.status = "failed";
        SetReply(row, outcome_.transactionFailure);
    }
    return row;
}

RecipientResultRow RecipientOutcomes::PingRow() const
{
    RecipientResultRow row = CommonRow();
    row.status = opened_ ? "reachable" : "failed";
    if (!opened_ && outcome_.usedAuth.empty()) SetReply(row, outcome_.replyCode, outcome_.replyText);
    return row;
}

std::vector<RecipientResultRow> RecipientOutcomes::Rows() const
{
    if (ping_) return {PingRow()};
    std::vector<RecipientResultRow> rows;
    rows.reserve(envelope_.size());
    for (size_t i = 0; i < envelope_.size(); ++i) rows.push_back(RecipientRow(i));
    return rows;
}

void RecipientOutcomes::Send(CXpParameter& context) const
{
    // A result set the server refuses is reported to the client by the server;
    // the call's return code still says what became of the mail.
    if (wanted_) SendRecipientResults(context.Handle(), Rows());
}

void ReportPassedOverRecipients(CXpParameter& context, const SessionOutcome& outcome, const std::u16string& server)
{
    for (const RecipientReply& reply : outcome.recipients) {
        if (!reply.passedOver) continue;
        context.ReportMessage(kMsgRecipientRefused, {server, AddressText(reply.address)});
        context.ReportMessage(kMsgServerResponse, {reply.text.c_str()});
    }
}
