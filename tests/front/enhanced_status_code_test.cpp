// The enhanced status code at the head of a reply: RFC 3463's
// class "." subject "." detail, as RFC 2034 places it after the reply code.
#include "front/enhanced_status_code.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    const char* reply;
    const char* expected;
};

TEST(EnhancedStatusCode, IsReadFromTheHeadOfAReplysText)
{
    const CodeCase cases[] = {
        // Each class that RFC 3463 defines, after "ddd " and after "ddd-".
        {"550 5.1.1 <bob@example.org>: Recipient address rejected", "5.1.1"},
        {"452 4.2.2 Mailbox full", "4.2.2"},
        {"250 2.0.0 Ok: queued as 4F2A1C", "2.0.0"},
        {"550-5.7.1 Message rejected\r\n550 5.7.1 by policy", "5.7.1"},
        // Subject and detail of up to three digits; the code alone, or before a tab.
        {"554 5.123.456 odd but well formed", "5.123.456"},
        {"550 5.1.1", "5.1.1"},
        {"550 5.1.10\tUnknown", "5.1.10"},
        // The text of a line without its reply code.
        {"5.1.1 User unknown", "5.1.1"},
        // Lines apart by LF alone, and a first line that carries none.
        {"550-5.2.2 over quota\n550 5.2.2 try later", "5.2.2"},
        {"250-mail.example.org\r\n250 2.1.5 Ok", "2.1.5"},
        // No code: none sent, a class RFC 3463 does not have, too many digits,
        // a missing part, something glued to it, not at the head.
        {"550 User unknown", ""},
        {"", ""},
        {"550 3.1.1 no such class", ""},
        {"550 1.1.1 no such class", ""},
        {"550 5.1234.1 subject too long", ""},
        {"550 5.1.1234 detail too long", ""},
        {"550 5.1 two parts", ""},
        {"550 5..1 empty subject", ""},
        {"550 5.1. empty detail", ""},
        {"550 5.1.1x glued", ""},
        {"550 5.1.1.2 four parts", ""},
        {"550 55.1.1 class of two digits", ""},
        {"550 Rejected: 5.1.1", ""},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(EnhancedStatusCode(c.reply), c.expected) << c.reply;
}

} // namespace
