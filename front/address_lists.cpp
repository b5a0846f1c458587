#include "front/address_lists.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/list_tokens.h"
#include "front/message_file.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"

namespace {

bool AddEntry(CMimeMessage& message, const AddressEntry& entry, AddressTarget target, uint32_t codePage)
{
    // Blind recipients carry no display name: one written beside the address is dropped.
    if (target == AddressTarget::Blind) return message.AddBlindRecipient(entry.address.c_str());
    RecipientList list = target == AddressTarget::ReplyTo ? RecipientList::ReplyTo
                       : target == AddressTarget::To      ? RecipientList::To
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
        if (!AddEntry(message, SplitAddressEntry(entry), target, codePage)) {
            context.ReportMessage(kMsgSettingParameter, {parameterName});
            EndCall(1);
        }
    }
}

void AddAttachment(CXpParameter& context, CMimeMessage& message, const std::u16string& path,
                   const char16_t* parameterName, uint32_t codePage)
{
    if (!FileExists(path)) {
        context.ReportMessage(kMsgFileDoesNotExist, {parameterName, path});
        EndCall(1);
    }
    if (!message.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, codePage)) {
        context.ReportMessage(kMsgSettingParameter, {parameterName});
        EndCall(1);
    }
}

void AddAttachmentList(CXpParameter& context, CMimeMessage& message, const std::u16string& value, uint32_t codePage)
{
    int position = 0;
    for (std::u16string path = NextToken(value, kAttachmentSeparators, position); !path.empty();
         path = NextToken(value, kAttachmentSeparators, position)) {
        AddAttachment(context, message, path, u"@attachments", codePage);
    }
}
