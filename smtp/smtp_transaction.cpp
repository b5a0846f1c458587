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
#include "smtp/caller_address.h"
#include "smtp/message_envelope.h"
#include "smtp/recipient_list.h"
#include "smtp/reply_io.h"
#include "stream/output_sink.h"

namespace {

const char kDataCommand[] = "DATA\r\n";
const char kResetCommand[] = "RSET\r\n";
const char kEndOfData[] = "\r\n.\r\n";

} // namespace

bool CSmtpSession::SendRecipients(const char* list)
{
    return ForEachRecipient(list, [this](const char* address) {
        char buffer[kCommandLimit + 1];
        int length = FormatRecipientCommand(buffer, address);
        return length >= 0 && Exchange(SmtpStep::RcptTo, buffer, static_cast<uint32_t>(length));
    });
}

bool CSmtpSession::Reset()
{
    transactionOpen = false;
    char buffer[kCommandLimit + 1];
    std::memcpy(buffer, kResetCommand, sizeof kResetCommand);
    return Exchange(SmtpStep::Reset, buffer, CommandLength(kResetCommand));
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
    COutputSink data(transport.Handle(), transport.Record(), &transport);
    if (!message.WriteTo(data, nullptr, SmtpDataFormat)
        || !data.Write(kEndOfData, CommandLength(kEndOfData)) || !data.Flush()) {
        Release();
        return false;
    }
    transactionOpen = false;
    return Exchange(SmtpStep::EndOfData, buffer, 0);
}

bool CSmtpSession::Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender)
{
    if (!IsConnected()) return false;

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
    if (length < 0 || !Exchange(SmtpStep::MailFrom, buffer, static_cast<uint32_t>(length))) return false;
    transactionOpen = true;

    if (!SendEnvelopeRecipients(message, recipients ? recipientsOverride.c_str() : nullptr)) {
        // A refused recipient has had its RSET; one that could not be sent at
        // all (too long, no memory for the envelope) has it here.
        if (IsConnected() && transactionOpen) Reset();
        return false;
    }

    std::memcpy(buffer, kDataCommand, sizeof kDataCommand);
    return Exchange(SmtpStep::Data, buffer, CommandLength(kDataCommand)) && SendData(message, buffer);
}
