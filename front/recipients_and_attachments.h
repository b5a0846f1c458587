// The list parameters handed to the message one entry at a time: address lists
// for Reply-To, To, Cc and the blind copies, and the attachment paths. A
// refused entry is reported with the parameter's name and ends the call; the
// entries before it stay in the message, which the failed call discards. An
// entry whose address is empty (blanks between separators) adds nothing, and
// one whose display name does not stand before the "<" of its address is
// refused.
#pragma once

#include <cstdint>
#include <string>

class CMimeMessage;
class CXpParameter;

enum class AddressTarget { ReplyTo, To, Cc, Blind };

void AddAddressList(CXpParameter& context, CMimeMessage& message, const std::u16string& value, AddressTarget target,
                    const char16_t* parameterName, uint32_t codePage);

// Whether the To, Cc and blind-copy lists give the envelope a recipient.
bool HasEnvelopeRecipient(const CMimeMessage& message);

// One path, used as it stands (not trimmed): it must exist, be a regular file that
// can be opened for reading, and the message must take it.
void AddAttachment(CXpParameter& context, CMimeMessage& message, const std::u16string& path,
                   const char16_t* parameterName, uint32_t codePage);

// The paths of @attachments, separated by ";".
void AddAttachmentList(CXpParameter& context, CMimeMessage& message, const std::u16string& value, uint32_t codePage);
