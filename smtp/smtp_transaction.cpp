// One mail transaction over a connected session: MAIL FROM, one RCPT TO per
// envelope recipient (each answered before the next), DATA, the message as the
// serialisation writes it straight onto the connection, and the end-of-data
// line; RSET after a refusal that leaves the transaction half done. Each
// command and its reply is one step of smtp/smtp_exchange.h.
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
#include "smtp/message_envelope.h"
#include "smtp/recipient_list.h"
#include "smtp/reply_io.h"
#include "smtp/reply_number.h"
#include "stream/output_sink.h"

namespace {

const char kDataCommand[] = "DATA\r\n";
const char kEndOfData[] = "\r\n.\r\n";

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

// The recipient's reply joins the outcome's list whatever it was; a command
// that could not be written or got no reply leaves a row without one.
bool CSmtpSession::SendRecipient(const char* address)
{
    char buffer[kCommandLimit + 1];
    int length = FormatRecipientCommand(buffer, address);
    if (length < 0) return false;
    bool accepted = exchange.Exchange(SmtpStep::RcptTo, buffer, static_cast<uint32_t>(length));
    RecipientReply reply;
    reply.address = address;
    reply.accepted = accepted;
    if (exchange.Replied()) {
        reply.code = ReplyCodeOf(buffer);
        reply.text = buffer;
    }
    outcome.recipients.push_back(std::move(reply));
    return accepted;
}

bool CSmtpSession::SendRecipients(const char* list)
{
    return ForEachRecipient(list, [this](const char* address) { return SendRecipient(address); });
}

bool CSmtpSession::SendEnvelopeRecipients(CMimeMessage& message, const char* recipients)
{
    if (recipients) return SendRecipients(recipients);
    std::unique_ptr<char[]> envelope = MessageEnvelope(message);
    return envelope && SendRecipients(envelope.get());
}

// The data section is gathered into large writes, and the end of data goes out
// in one transfer with the message's last bytes; its reply is the next step.
bool CSmtpSession::SendData(CMimeMessage& message, char* buffer)
{
    CSmtpTransport& transport = exchange.Transport();
    COutputSink data(transport.Handle(), transport.Record(), &transport);
    if (!message.WriteTo(data, nullptr, SmtpDataFormat)
        || !data.Write(kEndOfData, CommandLength(kEndOfData)) || !data.Flush()) {
        exchange.Drop();
        return false;
    }
    exchange.CloseTransaction();
    return exchange.Exchange(SmtpStep::EndOfData, buffer, 0);
}

bool CSmtpSession::Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender)
{
    if (!IsConnected()) return false;
    outcome.recipients.clear(); // the replies of this transaction only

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
    if (length < 0 || !exchange.Exchange(SmtpStep::MailFrom, buffer, static_cast<uint32_t>(length))) return false;
    exchange.OpenTransaction();

    if (!SendEnvelopeRecipients(message, recipients ? recipientsOverride.c_str() : nullptr)) {
        // A refused recipient has had its RSET; one that could not be sent at
        // all (too long, no memory for the envelope) has it here.
        if (IsConnected() && exchange.TransactionOpen()) Reset();
        return false;
    }

    std::memcpy(buffer, kDataCommand, sizeof kDataCommand);
    return exchange.Exchange(SmtpStep::Data, buffer, CommandLength(kDataCommand)) && SendData(message, buffer);
}
