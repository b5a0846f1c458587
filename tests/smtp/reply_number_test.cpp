// A reply code is exactly three digits followed by a space, a "-" or the end
// of the line (RFC 5321, 4.2); anything else is no code and accepts nothing.
#include "smtp/reply_number.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    const char* reply;
    int32_t code; // 0: no reply code
};

TEST(ReplyCode, IsThreeDigitsAndASeparator)
{
    const CodeCase cases[] = {
        {"250 ok\r\n", 250},
        {"250-first line\r\n250 last\r\n", 250},
        {"250\r\n", 250},
        {"250\n", 250},
        {"250", 250},
        {"354 go ahead\r\n", 354},
        {"2500 ok\r\n", 0}, // a fourth digit makes another number
        {"25 ok\r\n", 0},
        {"25", 0},
        {"", 0},
        {" 250 ok\r\n", 0}, // no white space in front
        {"+250 ok\r\n", 0},
        {"250ok\r\n", 0},
        {"250\tok\r\n", 0},
        {"2a0 ok\r\n", 0},
        {"MAIL FROM:<a@b>\r\n", 0},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(ReplyCodeOf(c.reply), c.code) << c.reply;
        EXPECT_EQ(HasReplyCode(c.reply, 250), c.code == 250) << c.reply;
    }
    EXPECT_FALSE(HasReplyCode("000 zero\r\n", 0)); // 0 is no code, never a match
}

} // namespace
