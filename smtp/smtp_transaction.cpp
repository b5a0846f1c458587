// One mail transaction over a connected session: MAIL FROM, one RCPT TO per
// envelope recipient (each answered before the next), DATA, the message as the
// serialisation writes it straight onto the connection, and the end-of-data
// line; RSET after a refusal that leaves the transaction half done. Each
// command and its reply is one step of smtp/smtp_exchange.h.
//
// Where the server of an EHLO session offers CHUNKING (RFC 3030), the message
// goes as BDAT chunks (smtp/message_chunks.h) instead of DATA. Where it
// offers PIPELINING (RFC 2920), MAIL FROM, every RCPT TO and DATA go out in
// one write and their replies are read in order, each matched to its
// command; with CHUNKING and a single recipient the chunks join that write,
// since a refused recipient then leaves nobody to deliver to, while with
// several the chunks wait for the recipients' replies, so that a refused one
// never lets the mail reach the others. QUIT goes in the same write as the
// end of the data: the session's last flight.
//
// With partial delivery a refused recipient is passed over and the mail goes
// on to the ones accepted; with none accepted the transaction is reset. The
// refusal is kept with its recipient alone, so that the reply reported for a
// failed transaction is the one that failed it.
//
// A data section that could not be written whole is never ended: the
// connection is closed without the end-of-data line and without QUIT, so the
// server discards the partial message and no wait for a reply that cannot come
// holds the thread.
#include "smtp/smtp_session.h"

#include <cstring>

#include "mime/mime_message.h"
#include "mime/mime_text.h"
#include "smtp/caller_address.h"
#include "smtp/message_chunks.h"
#include "smtp/message_envelope.h"
#include "smtp/recipient_list.h"
#include "smtp/reply_io.h"
#include "smtp/reply_number.h"
#include "stream/output_sink.h"

namespace {

const char kDataCommand[] = "DATA\r\n";
const char kEndOfData[] = "\r\n.\r\n";
const char kQuitCommand[] = "QUIT\r\n";

// The RCPT TO commands of the list, one after the other; false (nothing
// added that counts) when an address does not fit in a command.
bool AppendRecipientCommands(std::string& group, const char* list, size_t& count)
{
    return ForEachRecipient(list, [&](const char* address) {
        char buffer[kCommandLimit + 1];
        int length = FormatRecipientCommand(buffer, address);
        if (length < 0) return false;
        group.append(buffer, static_cast<size_t>(length));
        ++count;
        return true;
    });
}

bool HasEightBitByte(const std::string& bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F) return true;
    }
    return false;
}

// Only text parts go out as they are; headers are encoded words and
// attachments base64, quoted-printable or uuencode: 7-bit all.
bool HasEightBitText(const CMimeMessage& message)
{
    for (size_t i = 0; i < message.PartCount(); ++i) {
        const CMimeBodyPart* part = message.Part(i);
        if (auto text = dynamic_cast<const CMimeText*>(part)) {
            if (HasEightBitByte(text->Text())) return true;
        } else if (auto inner = dynamic_cast<const CMimeMessage*>(part)) {
            if (HasEightBitText(*inner)) return true;
        }
    }
    return false;
}

} // namespace

bool CSmtpSession::EightBitBody(const CMimeMessage& message) const
{
    return WantsEightBitBody(saidEhlo, capabilities, HasEightBitText(message));
}

ServerReply CSmtpSession::LastReply(const char* buffer) const
{
    ServerReply reply;
    if (exchange.Replied()) {
        reply.code = ReplyCodeOf(buffer);
        reply.text = buffer;
    }
    return reply;
}

// Always false, so that a step can end with `return FailTransaction(buffer)`.
bool CSmtpSession::FailTransaction(const char* buffer)
{
    outcome.transactionFailure = LastReply(buffer);
    return false;
}

bool CSmtpSession::RefusalEndsTransaction(const RecipientReply& refused) const
{
    return !partialDelivery || refused.code == 0 || refused.code == kServiceClosing || !IsConnected();
}

bool CSmtpSession::TakeRefusal(RecipientReply& refused)
{
    if (RefusalEndsTransaction(refused)) {
        outcome.transactionFailure = {refused.code, refused.text};
        return false;
    }
    refused.passedOver = true;
    // The refusal is reported with its recipient; a later failure keeps its own reply.
    outcome.ForgetReply();
    return true;
}

bool CSmtpSession::AnyRecipientAccepted() const
{
    for (const RecipientReply& reply : outcome.recipients) {
        if (reply.accepted) return true;
    }
    return false;
}

// The recipient's reply joins the outcome's list whatever it was; a command
// that could not be written or got no reply leaves a row without one.
bool CSmtpSession::SendRecipient(const char* address)
{
    char buffer[kCommandLimit + 1];
    int length = FormatRecipientCommand(buffer, address);
    if (length < 0) return false;
    // A recipient passed over leaves the transaction open: no RSET.
    OnRefusal onRefusal = partialDelivery ? OnRefusal::KeepReply : StepRow(SmtpStep::RcptTo).onRefusal;
    bool accepted = exchange.Exchange(SmtpStep::RcptTo, buffer, static_cast<uint32_t>(length), onRefusal);
    ServerReply replied = LastReply(buffer);
    RecipientReply reply;
    reply.address = address;
    reply.accepted = accepted;
    reply.code = replied.code;
    reply.text = std::move(replied.text);
    outcome.recipients.push_back(std::move(reply));
    return accepted || TakeRefusal(outcome.recipients.back());
}

bool CSmtpSession::SendRecipients(const char* list)
{
    bool sent = ForEachRecipient(list, [this](const char* address) { return SendRecipient(address); });
    return sent && AnyRecipientAccepted();
}

bool CSmtpSession::SendEnvelopeRecipients(CMimeMessage& message, const char* recipients)
{
    if (recipients) return SendRecipients(recipients);
    std::unique_ptr<char[]> envelope = MessageEnvelope(message);
    return envelope && SendRecipients(envelope.get());
}

// The data section is gathered into large writes, and the end of data goes out
// in one transfer with the message's last bytes (and QUIT, when it is the
// session's last flight); its reply is the next step.
bool CSmtpSession::SendData(CMimeMessage& message, char* buffer, bool withQuit)
{
    CSmtpTransport& transport = exchange.Transport();
    transport.DropReadAhead();
    COutputSink data(transport.Handle(), transport.Record(), &transport);
    if (!message.WriteTo(data, nullptr, SmtpDataFormat) || !data.Write(kEndOfData, CommandLength(kEndOfData)) ||
        (withQuit && !data.Write(kQuitCommand, CommandLength(kQuitCommand))) || !data.Flush()) {
        exchange.Drop();
        return false;
    }
    if (withQuit) exchange.QuitSent();
    exchange.CloseTransaction();
    outcome.mailTaken = exchange.Exchange(SmtpStep::EndOfData, buffer, 0);
    outcome.endOfData = LastReply(buffer);
    return outcome.mailTaken || FailTransaction(buffer);
}

// The message as chunks after `before` (the pipelined envelope, or nothing),
// the last with QUIT in a pipelining session; then the replies not read yet:
// the envelope's when it went with them (`list`), and every chunk's.
bool CSmtpSession::SendChunks(CMimeMessage& message, std::string before, bool pipelined, const char* list)
{
    CSmtpTransport& transport = exchange.Transport();
    CMessageChunks chunks(exchange, std::move(before), pipelined);
    bool written;
    {
        COutputSink data(transport.Handle(), transport.Record(), &chunks);
        written = message.WriteTo(data, nullptr, SmtpDataFormat) && data.Flush();
    }
    if (written) written = chunks.Finish(pipelined && !keepOpen ? kQuitCommand : nullptr);
    if (!written) {
        // A refused chunk leaves the session able to go on; a message cut off
        // is never ended.
        if (!chunks.Refused()) {
            exchange.Drop();
            return false;
        }
        // The refused chunk's reply is the one the outcome kept.
        outcome.transactionFailure = {outcome.replyCode, outcome.replyText};
        if (exchange.TransactionOpen()) Reset();
        return false;
    }
    if (pipelined && !keepOpen) exchange.QuitSent();
    char buffer[kCommandLimit + 1];
    bool accepted = true;
    if (list) {
        Envelope envelope = AwaitEnvelope(list, buffer);
        if (envelope == Envelope::Lost) return false;
        accepted = envelope == Envelope::Accepted;
    }
    // Every chunk's reply is read, also after a refusal: QUIT's comes after them.
    // The last chunk's reply is the end of data's; the first refused one, after
    // an envelope that was taken, is the one that failed the transaction.
    bool envelopeTaken = accepted;
    for (size_t i = chunks.Unanswered(); i > 0; --i) {
        CSmtpExchange::Outcome reply = exchange.Await(SmtpStep::Bdat, buffer);
        if (reply == CSmtpExchange::Outcome::Lost) return false;
        if (accepted && reply != CSmtpExchange::Outcome::Accepted && envelopeTaken) FailTransaction(buffer);
        accepted = accepted && reply == CSmtpExchange::Outcome::Accepted;
        if (i == 1) outcome.endOfData = LastReply(buffer);
    }
    outcome.mailTaken = accepted;
    if (!accepted && exchange.TransactionOpen()) Reset();
    exchange.CloseTransaction();
    return accepted;
}

// MAIL FROM's reply and then each recipient's, all of them read whatever they
// say, so that the next reply is the one of the command after them. Each
// refusal is taken as the sequential transaction takes it: the first one that
// ends the transaction is its failure, one passed over leaves the others to
// go on. After a refused MAIL FROM the recipients' replies are read and
// dropped: they answer a transaction that never began.
CSmtpSession::Envelope CSmtpSession::AwaitEnvelope(const char* list, char* buffer)
{
    CSmtpExchange::Outcome mail = exchange.Await(SmtpStep::MailFrom, buffer);
    if (mail == CSmtpExchange::Outcome::Lost) return Envelope::Lost;
    bool began = mail == CSmtpExchange::Outcome::Accepted;
    if (began) exchange.OpenTransaction();
    bool ended = !began;
    bool lost = false;
    ForEachRecipient(list, [&](const char* address) {
        CSmtpExchange::Outcome answer = exchange.Await(SmtpStep::RcptTo, buffer);
        lost = answer == CSmtpExchange::Outcome::Lost;
        if (!began) return !lost;
        RecipientReply reply;
        reply.address = address;
        reply.accepted = answer == CSmtpExchange::Outcome::Accepted;
        if (exchange.Replied()) {
            reply.code = ReplyCodeOf(buffer);
            reply.text = buffer;
        }
        outcome.recipients.push_back(std::move(reply));
        if (!outcome.recipients.back().accepted && !ended && !TakeRefusal(outcome.recipients.back())) ended = true;
        return !lost;
    });
    if (lost) return Envelope::Lost;
    return !ended && AnyRecipientAccepted() ? Envelope::Accepted : Envelope::Refused;
}

// After the envelope's replies, DATA's: the data goes only where every
// recipient was taken. A 354 after a refused recipient cannot be taken back:
// the connection is dropped, and the server discards the transaction.
bool CSmtpSession::AfterEnvelope(CMimeMessage& message, Envelope envelope, char* buffer)
{
    CSmtpExchange::Outcome data = exchange.Await(SmtpStep::Data, buffer);
    if (data == CSmtpExchange::Outcome::Lost) return false;
    if (data == CSmtpExchange::Outcome::Accepted) {
        if (envelope == Envelope::Accepted) return SendData(message, buffer, !keepOpen);
        exchange.Drop();
        return false;
    }
    if (envelope == Envelope::Accepted) FailTransaction(buffer);
    if (exchange.TransactionOpen()) Reset();
    return false;
}

bool CSmtpSession::TransmitPipelined(CMimeMessage& message, std::string group, const char* list)
{
    size_t count = 0;
    if (!AppendRecipientCommands(group, list, count)) return false; // nothing went out
    // With one recipient, or where the mail may go on to the accepted ones, a
    // refused recipient cannot let the mail reach somebody it should not.
    if (Chunking() && (count == 1 || partialDelivery)) return SendChunks(message, std::move(group), true, list);
    if (!Chunking()) group += kDataCommand;
    if (!exchange.SendGroup(group.data(), group.size())) return false;
    char buffer[kCommandLimit + 1];
    Envelope envelope = AwaitEnvelope(list, buffer);
    if (envelope == Envelope::Lost) return false;
    if (!Chunking()) return AfterEnvelope(message, envelope, buffer);
    if (envelope == Envelope::Accepted) return SendChunks(message, std::string(), true, nullptr);
    if (exchange.TransactionOpen()) Reset();
    return false;
}

bool CSmtpSession::Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender)
{
    if (!IsConnected()) return false;
    outcome.BeginTransaction(); // the replies of this transaction only

    // Both overrides are checked before the first command: an override that
    // cannot go out (a line break would add commands to the dialogue) then
    // leaves the server with nothing to reset.
    NarrowString senderOverride;
    if (sender && !ConvertCallerAddress(sender, senderOverride)) return false;
    NarrowString recipientsOverride;
    if (recipients && !ConvertCallerRecipients(recipients, recipientsOverride)) return false;
    const char* from = sender ? senderOverride.c_str() : message.FromAddress().c_str();

    char buffer[kCommandLimit + 1];
    // A message of 8-bit text says so where the server has said it takes it.
    const char* format = EightBitBody(message) ? "MAIL FROM:<%s> BODY=8BITMIME\r\n" : "MAIL FROM:<%s>\r\n";
    int length = FormatCommand(buffer, kCommandLimit, format, from);
    if (length < 0) return false;
    if (Pipelining()) {
        std::unique_ptr<char[]> envelope;
        if (!recipients) envelope = MessageEnvelope(message);
        const char* list = recipients ? recipientsOverride.c_str() : envelope.get();
        return list && TransmitPipelined(message, std::string(buffer, static_cast<size_t>(length)), list);
    }
    if (!exchange.Exchange(SmtpStep::MailFrom, buffer, static_cast<uint32_t>(length))) return false;
    exchange.OpenTransaction();

    if (!SendEnvelopeRecipients(message, recipients ? recipientsOverride.c_str() : nullptr)) {
        // A refused recipient has had its RSET; one that could not be sent at
        // all (too long, no memory for the envelope) has it here.
        if (IsConnected() && exchange.TransactionOpen()) Reset();
        return false;
    }

    if (Chunking()) return SendChunks(message, std::string(), false, nullptr);
    std::memcpy(buffer, kDataCommand, sizeof kDataCommand);
    if (!exchange.Exchange(SmtpStep::Data, buffer, CommandLength(kDataCommand))) return FailTransaction(buffer);
    return SendData(message, buffer, false);
}
