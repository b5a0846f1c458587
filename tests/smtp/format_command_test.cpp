// Commands are formatted into bounded buffers and not sent when they do not fit.
#include "smtp/reply_io.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
    const char* what;
    size_t limit;
    size_t addressLength; // of "MAIL FROM:<%s>\r\n", 14 characters around the address
    int expected;
};

TEST(FormatCommand, TextsOfExactlyTheLimitFitAndLongerOnesAreRefused)
{
    const FormatCase cases[] = {
        {"short", kCommandLimit, 5, 19},
        {"exactly 1001", kCommandLimit, 1001 - 14, 1001},
        {"1002", kCommandLimit, 1002 - 14, -1},
        {"RCPT TO of exactly 1000", kRecipientCommandLimit, 1000 - 14, 1000},
        {"RCPT TO of 1001", kRecipientCommandLimit, 1001 - 14, -1},
        {"far too long", kCommandLimit, 5000, -1},
    };
    for (const FormatCase& c : cases) {
        char buffer[kCommandLimit + 1];
        std::string address(c.addressLength, 'a');
        int length = FormatCommand(buffer, c.limit, "MAIL FROM:<%s>\r\n", address.c_str());
        EXPECT_EQ(length, c.expected) << c.what;
        if (length >= 0) {
            EXPECT_EQ(std::string(buffer), "MAIL FROM:<" + address + ">\r\n") << c.what;
        }
    }
}

} // namespace
