// One mail transaction over a connected session: MAIL FROM, one RCPT TO per
// envelope recipient (each answered before the next), DATA, the message as the
// serialisation writes it straight onto the socket, and the end-of-data line;
// RSET after a refusal that leaves the transaction half done.
//
// Two ways out never go on talking to the server. A data section that could not
// be written whole is never ended: the connection is closed without the
// end-of-data line and without QUIT, so the server discards the partial message
// and no wait for a reply that cannot come holds the thread. And a server that
// has closed the connection, answered 421 (closing), or not answered within the
// time-out gets neither RSET nor QUIT: each would only wait out the time-out again.
#include "smtp/smtp_session.h"

#include <cstring>
#include <memory>
#include <new>

#include "mime/mime_message.h"
#include "smtp/caller_address.h"
#include "smtp/envelope.h"
#include "smtp/output_sink.h"
#include "smtp/reply_number.h"
#include "smtp/stream_io.h"

namespace {

// The longest address that a RCPT TO command carries.
constexpr size_t kAddressLimit = 988;

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Is250(const char* reply) { return HasReplyCode(reply, 250); }
bool Is354(const char* reply) { return HasReplyCode(reply, 354); }
// A recipient is taken with 250, or with 251 (not local, will be forwarded).
bool AcceptsRecipient(const char* reply)
{
    int32_t code = ReplyCodeOf(reply);
    return code == 250 || code == 251;
}

} // namespace

CSmtpSession::Exchange CSmtpSession::Converse(IoHandle handle, OverlappedRecord* record, char* buffer, uint32_t length,
                                              ReplyTest accepts)
{
    // The command goes out of `buffer` and the reply comes back into it, so
    // after a failed write the buffer still holds the command, which is never
    // taken for a reply.
    if (!OverlappedWrite(handle, buffer, length, record)) return Exchange::Lost;
    return AwaitReply(handle, record, buffer, accepts);
}

CSmtpSession::Exchange CSmtpSession::AwaitReply(IoHandle handle, OverlappedRecord* record, char* buffer,
                                                ReplyTest accepts)
{
    uint32_t received = kReplyCapacity;
    bool read = ReadReply(handle, buffer, received, record);
    if (received == 0) return Exchange::Lost; // closed, failed or silent: the buffer still holds the command
    buffer[received] = '\0';
    if (!read) return Exchange::Lost; // part of a reply, then nothing more
    if (accepts(buffer)) return Exchange::Accepted;
    return HasReplyCode(buffer, 421) ? Exchange::Lost : Exchange::Refused;
}

// Keeps the refusing reply and drops a connection that cannot go on.
// Returns whether the session is still connected.
bool CSmtpSession::EndExchange(Exchange outcome, const char* buffer)
{
    RecordReply(buffer);
    if (outcome == Exchange::Lost) Release();
    return IsConnected();
}

bool CSmtpSession::SendRecipient(IoHandle handle, const char* address, OverlappedRecord* record, uint32_t flags)
{
    char buffer[kCommandLimit + 1];
    int length = FormatCommand(buffer, kRecipientCommandLimit, "RCPT TO:<%s>\r\n", address);
    if (length < 0) return false;
    // Unanswered lines (the dump's) join whatever gathers for the handle.
    if (!(flags & CheckReplies)) return WriteOutput(handle, buffer, static_cast<uint32_t>(length), record);
    Exchange outcome = Converse(handle, record, buffer, static_cast<uint32_t>(length), AcceptsRecipient);
    if (outcome == Exchange::Accepted) return true;
    EndExchange(outcome, buffer);
    return false;
}

bool CSmtpSession::SendRecipients(IoHandle handle, const char* list, OverlappedRecord* record, uint32_t flags)
{
    char address[kAddressLimit + 1];
    size_t collected = 0;
    for (const char* p = list;; ++p) {
        if (!IsRecipientSeparator(*p)) {
            if (collected == kAddressLimit) return false;
            address[collected++] = *p;
            continue;
        }
        // Every separator sends what was collected since the last one, even
        // nothing; white space right after it counts with it.
        address[collected] = '\0';
        if (!SendRecipient(handle, address, record, flags)) return false;
        collected = 0;
        if (*p == '\0') return true;
        while (IsWhiteSpace(p[1])) ++p;
    }
}

bool CSmtpSession::Reset()
{
    char buffer[kCommandLimit + 1] = "RSET\r\n";
    Exchange outcome = Converse(socket, &overlapped, buffer, 6, Is250);
    if (outcome == Exchange::Accepted) return true;
    if (EndExchange(outcome, buffer)) Disconnect();
    return false;
}

bool CSmtpSession::SendEnvelopeRecipients(CMimeMessage& message, const char* recipients)
{
    if (recipients) return SendRecipients(socket, recipients, &overlapped, CheckReplies);
    uint32_t size = message.EnvelopeSize();
    std::unique_ptr<char[]> envelope(new (std::nothrow) char[size]);
    if (!envelope || !message.BuildEnvelope(envelope.get(), &size)) return false;
    return SendRecipients(socket, envelope.get(), &overlapped, CheckReplies);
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
    if (length < 0) return false;
    Exchange outcome = Converse(socket, &overlapped, buffer, static_cast<uint32_t>(length), Is250);
    if (outcome != Exchange::Accepted) {
        EndExchange(outcome, buffer);
        return false;
    }

    if (!SendEnvelopeRecipients(message, recipients ? recipientsOverride.c_str() : nullptr)) {
        if (IsConnected()) Reset();
        return false;
    }

    std::strcpy(buffer, "DATA\r\n");
    outcome = Converse(socket, &overlapped, buffer, 6, Is354);
    if (outcome != Exchange::Accepted) {
        if (EndExchange(outcome, buffer)) Reset();
        return false;
    }

    // The data section is gathered into large writes, and the end of data goes
    // out in one transfer with the message's last bytes.
    COutputSink data(socket, &overlapped);
    std::strcpy(buffer, "\r\n.\r\n");
    if (!message.WriteTo(socket, &overlapped, nullptr, SmtpDataFormat) || !data.Write(buffer, 5) || !data.Flush()) {
        Release();
        return false;
    }
    outcome = AwaitReply(socket, &overlapped, buffer, Is250);
    if (outcome == Exchange::Accepted) return true;
    EndExchange(outcome, buffer);
    return false;
}
