#include "smtp/session_outcome.h"

#include <cstring>

#include "smtp/reply_number.h"

void SessionOutcome::RecordReply(const char* text)
{
    if (replyCode != 0) return;
    if (std::strlen(text) < 3) return;
    int32_t code = LeadingNumber(text);
    if (code == 0) return;
    replyCode = code;
    std::strncpy(replyText, text, kReplyCapacity);
    replyText[kReplyCapacity] = '\0';
}
