// A procedure library for the hosts' tests: its one procedure sends a message
// and then the recipients' result set of a mail to three recipients, one of
// them refused, so that xprun's table and JSON rows are seen end to end.
#include <cstdint>

#include "front/ods_codes.h"
#include "front/recipient_results.h"
#include "front/xp_context.h"

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

RecipientResultRow Row(const char16_t* recipient, const char* kind, const char* status)
{
    RecipientResultRow row;
    row.recipient = recipient;
    row.kind = kind;
    row.status = status;
    row.messageId = "<fixture.1@example.org>";
    row.server = u"mail.example.org";
    row.address = "127.0.0.1";
    row.elapsedMs = 42;
    return row;
}

} // namespace

FIXTURE_EXPORT uint32_t __GetXpVersion() { return 0x00070000; }

FIXTURE_EXPORT int rows_fixture(SRV_PROC* handle)
{
    SendClientMessage(handle, kOdsMessageError, 0, 0, 0, nullptr, 0, u"Mail sent.");
    RecipientResultRow sent = Row(u"ann@example.org", "to", "sent");
    sent.smtpCode = 250;
    sent.reply = "250 2.0.0 Ok: queued as 4F2A1C";
    sent.queueReply = sent.reply;
    RecipientResultRow refused = Row(u"b\u00F6b@example.org", "cc", "refused");
    refused.smtpCode = 550;
    // A reply of two lines with a byte that the session's code page (1252) reads as "é".
    refused.reply = "550-5.1.1 <b\xC3\xB6"
                    "b@example.org>: unknown\r\n550 5.1.1 r\xE9sum\xE9 \"x\"";
    RecipientResultRow notTried = Row(u"cy@example.org", "bcc", "not_tried");
    return SendRecipientResults(handle, {sent, refused, notTried}) ? 0 : 1;
}
