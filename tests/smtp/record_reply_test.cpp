// Only the first refused reply that starts with a nonzero number is kept.
#include "smtp/session_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecordCase {
    const char* text;
    int32_t code; // 0: not recorded
};

TEST(RecordReply, KeepsARefusedReplyByTheNumberAtItsStart)
{
    const RecordCase cases[] = {
        {"550 no such user\r\n", 550},
        {"501\r\n", 501},
        {"  421 closing\r\n", 421}, // leading white space, as atoi reads it
        {"-5 odd\r\n", -5},         // a sign is part of the number, and -5 is not 0
        {"+4xx", 4},
        {"25", 0}, // shorter than three characters
        {"", 0},
        {"000 zero\r\n", 0},
        {"OK fine\r\n", 0},
        {"MAIL FROM:<a@b>\r\n", 0}, // a command left in the buffer begins with a letter
    };
    for (const RecordCase& c : cases) {
        SessionOutcome outcome;
        outcome.RecordReply(c.text);
        EXPECT_EQ(outcome.replyCode, c.code) << c.text;
        EXPECT_EQ(std::string(outcome.replyText), c.code ? c.text : "") << c.text;
    }
}

TEST(RecordReply, OnlyTheFirstIsKeptAndItsTextIsCutAt1000)
{
    SessionOutcome outcome;
    EXPECT_EQ(outcome.replyCode, 0);
    EXPECT_STREQ(outcome.replyText, "");
    outcome.RecordReply("hello"); // not recorded, so the next one is the first
    std::string long550 = "550 " + std::string(1500, 'x');
    outcome.RecordReply(long550.c_str());
    outcome.RecordReply("500 later\r\n");
    EXPECT_EQ(outcome.replyCode, 550);
    EXPECT_EQ(std::string(outcome.replyText), long550.substr(0, 1000));
}

} // namespace
