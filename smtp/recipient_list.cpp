#include "smtp/recipient_list.h"

#include "smtp/reply_io.h"

int FormatRecipientCommand(char* buffer, const char* address)
{
    return FormatCommand(buffer, kRecipientCommandLimit, "RCPT TO:<%s>\r\n", address);
}
