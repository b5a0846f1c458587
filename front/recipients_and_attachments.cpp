#include "front/recipients_and_attachments.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/list_tokens.h"
#include "front/message_file.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"

namespace {

// A display name is only what stands before the address's "<": in
// "<a@x> Name" or "a@x> Name" the split takes the name for the address and the
// address for the name, and the mail would go to "Name" while the header showed
// a@x. So with a name, the entry's first angle bracket must be "<", and a name
// that is not empty must have text of its own before it.
bool NameLeadsAddress(const std::u16string& entry, const AddressEntry& split)
{
    if (!split.displayName) return true;
    size_t bracket = entry.find_first_of(kEntrySeparators);
    if (bracket == std::u16string::npos || entry[bracket] != u'<') return false;
    return split.displayName->empty() || !TrimWideSpace(entry.substr(0, bracket)).empty();
}

bool AddEntry(CMimeMessage& message, const AddressEntry& entry, AddressTarget target, uint32_t codePage)
{
    // Blind recipients carry no display name: one written beside the address is dropped.
    if (target == AddressTarget::Blind) return message.AddBlindRecipient(entry.address.c_str());
    RecipientList list = target == AddressTarget::ReplyTo ? RecipientList::ReplyTo
                         : target == AddressTarget::To    ? RecipientList::To
                                                          : RecipientList::Cc;
    const char16_t* name = entry.displayName ? entry.displayName->c_str() : nullptr;
    return message.AddRecipient(list, entry.address.c_str(), name, codePage);
}

} // namespace

void AddAddressList(CXpParameter& context, CMimeMessage& message, const std::u16string& value, AddressTarget target,
                    const char16_t* parameterName, uint32_t codePage)
{
    int position = 0;
    for (std::u16string entry = NextAddressToken(value, position); !entry.empty();
         entry = NextAddressToken(value, position)) {
        AddressEntry split = SplitAddressEntry(entry);
        // Blanks between separators name nobody: an empty forward path is no
        // recipient, and a server that took RCPT TO:<> would report a mail to
        // nobody as sent.
        if (split.address.empty()) continue;
        if (!NameLeadsAddress(entry, split) || !AddEntry(message, split, target, codePage))
            FailCall(context, kMsgSettingParameter, {parameterName});
    }
}

bool HasEnvelopeRecipient(const CMimeMessage& message)
{
    return !message.ToList().empty() || !message.CcList().empty() || !message.BccList().empty();
}

void AddAttachment(CXpParameter& context, CMimeMessage& message, const std::u16string& path,
                   const char16_t* parameterName, uint32_t codePage)
{
    // A device name is refused as such whether or not the system shows the device.
    RequireRegularFile(context, parameterName, path);
    if (!FileExists(path)) FailCall(context, kMsgFileDoesNotExist, {parameterName, path});
    RequireReadableFile(context, parameterName, path);
    if (!message.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, codePage))
        FailCall(context, kMsgSettingParameter, {parameterName});
}

void AddAttachmentList(CXpParameter& context, CMimeMessage& message, const std::u16string& value, uint32_t codePage)
{
    int position = 0;
    for (std::u16string path = NextToken(value, kAttachmentSeparators, position); !path.empty();
         path = NextToken(value, kAttachmentSeparators, position)) {
        AddAttachment(context, message, path, u"@attachments", codePage);
    }
}
