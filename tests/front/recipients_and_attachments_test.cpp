// The list parameters as they reach the message: one entry at a time, and the
// first refused entry ends the call with the parameter's name.
#include "front/recipients_and_attachments.h"

#include <gtest/gtest.h>

#include "front/call_end.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"
#include "smtp/message_dump.h"
#include "tests/support/com_thread.h"
#include "tests/support/ods_call.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
    int endCode; // -1 when the list was taken whole
    std::vector<std::string> messages;
};

template <typename Step>
Outcome RunStep(Step step)
{
    OdsCall call;
    CXpParameter context(call.Handle());
    Outcome outcome{-1, {}};
    try {
        step(context);
    } catch (const CallEnd& end) {
        outcome.endCode = end.code;
    }
    outcome.messages = call.Texts();
    return outcome;
}

TEST(AddAddressList, EntriesInTheHeaderForm)
{
    struct Case {
        std::u16string value;
        std::string toList;
    };
    const Case cases[] = {
        {u"a@x, b@x;c@x", "<a@x>, <b@x>, <c@x>"},
        {u";;John Doe <j@x>,,", "\"John Doe\" <j@x>"},
        {u"John <j@x> trailing text", "\"John\" <j@x>"},
        // A display name cannot hold a comma: it splits the entry in two.
        {u"Doe, John <j@x>", "<Doe>, \"John\" <j@x>"},
        // After a separator, " <x@example.com>" has an empty display name, passed as a text.
        {u"a@x, <x@example.com>", "<a@x>, \"\" <x@example.com>"},
        // Blanks between separators name nobody: no entry, not an empty "<>".
        {u"a@x; ;b@x", "<a@x>, <b@x>"},
        {u" ,\t; a@x ;\u3000, <>", "<a@x>"},
        // Only the address is checked: a display name keeps its spaces.
        {u"John Q. Public <jqp@x>", "\"John Q. Public\" <jqp@x>"},
    };
    for (const Case& c : cases) {
        CMimeMessage message(nullptr);
        Outcome outcome = RunStep(
            [&](CXpParameter& context) { AddAddressList(context, message, c.value, AddressTarget::To, u"@to", 0); });
        EXPECT_EQ(outcome.endCode, -1);
        EXPECT_EQ(message.ToList(), c.toList);
    }
}

TEST(AddAddressList, BlindCopiesDropTheirNames)
{
    CMimeMessage message(nullptr);
    Outcome outcome = RunStep([&](CXpParameter& context) {
        AddAddressList(context, message, u"Hidden One <h1@x>; h2@x", AddressTarget::Blind, u"@bcc", 0);
    });
    EXPECT_EQ(outcome.endCode, -1);
    EXPECT_EQ(message.BccList(), "h1@x,h2@x");
    EXPECT_EQ(message.ToList(), "");
}

TEST(AddAddressList, ARefusedEntryNamesTheParameter)
{
    const struct {
        AddressTarget target;
        const char16_t* name;
    } targets[] = {{AddressTarget::ReplyTo, u"@replyto"},
                   {AddressTarget::To, u"@to"},
                   {AddressTarget::Cc, u"@cc"},
                   {AddressTarget::Blind, u"@bcc"}};
    for (const auto& t : targets) {
        CMimeMessage message(nullptr);
        Outcome outcome = RunStep([&](CXpParameter& context) {
            AddAddressList(context, message, u"first@x; bad\nline@x; never@x", t.target, t.name, 0);
        });
        EXPECT_EQ(outcome.endCode, 1);
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_EQ(outcome.messages[0], "Error: setting " + NarrowText(1252, t.name) + " parameter");
    }
}

TEST(AddAddressList, EntriesThatWouldChangeTheEnvelopeAreRefused)
{
    const std::u16string tooLong = std::u16string(243, u'l') + u"@example.com"; // 255 bytes
    const std::u16string cases[] = {
        u"<a@example.com NOTIFY=SUCCESS>",                // a second RCPT TO that the To line does not show
        u"a@example.com> SIZE=1 BODY=8BITMIME AUTH=<x@y", // parameters after the address
        u"<a@x> Name",                                    // would go to "Name", shown as a@x
        u"a@x> Name",
        u"<a@x>>b@y",
        u"a@x b@y",
        u"Name <a@x\tb@y>",
        u"Name <" + tooLong + u">",
    };
    const struct {
        AddressTarget target;
        const char16_t* name;
    } targets[] = {{AddressTarget::ReplyTo, u"@replyto"},
                   {AddressTarget::To, u"@to"},
                   {AddressTarget::Cc, u"@cc"},
                   {AddressTarget::Blind, u"@bcc"}};
    for (const std::u16string& value : cases) {
        for (const auto& t : targets) {
            SCOPED_TRACE(NarrowText(65001, t.name) + " " + NarrowText(65001, value));
            CMimeMessage message(nullptr);
            Outcome outcome = RunStep([&](CXpParameter& context) {
                AddAddressList(context, message, u"first@x;" + value, t.target, t.name, 0);
            });
            EXPECT_EQ(outcome.endCode, 1);
            ASSERT_EQ(outcome.messages.size(), 1u);
            EXPECT_EQ(outcome.messages[0], "Error: setting " + NarrowText(1252, t.name) + " parameter");
        }
    }
    // The longest address is taken.
    const std::u16string longest = std::u16string(242, u'l') + u"@example.com";
    CMimeMessage message(nullptr);
    Outcome outcome = RunStep([&](CXpParameter& context) {
        AddAddressList(context, message, u"Name <" + longest + u">", AddressTarget::To, u"@to", 0);
    });
    EXPECT_EQ(outcome.endCode, -1);
    EXPECT_EQ(message.ToList(), "\"Name\" <" + NarrowText(1252, longest) + ">");
}

TEST(HasEnvelopeRecipient, ToCcAndBlindCopiesCountReplyToDoesNot)
{
    const struct {
        AddressTarget target;
        bool counts;
    } cases[] = {{AddressTarget::ReplyTo, false},
                 {AddressTarget::To, true},
                 {AddressTarget::Cc, true},
                 {AddressTarget::Blind, true}};
    for (const auto& c : cases) {
        CMimeMessage message(nullptr);
        RunStep([&](CXpParameter& context) { AddAddressList(context, message, u" ; ,", c.target, u"@x", 0); });
        EXPECT_FALSE(HasEnvelopeRecipient(message));
        RunStep([&](CXpParameter& context) { AddAddressList(context, message, u"; a@x", c.target, u"@x", 0); });
        EXPECT_EQ(HasEnvelopeRecipient(message), c.counts);
    }
}

TEST(AddAttachmentList, EveryPathMustExist)
{
    TempDir dir;
    std::string a = dir.Write("a.txt", "A"), b = dir.Write("b.txt", "B");
    CMimeMessage message(nullptr);
    std::u16string list = WidenText(65001, a + ";" + b + ";;");
    Outcome taken = RunStep([&](CXpParameter& context) { AddAttachmentList(context, message, list, 0); });
    EXPECT_EQ(taken.endCode, -1);
    EXPECT_EQ(message.PartCount(), 2u);

    // A blank after ";" starts the next path, which then does not exist.
    std::u16string blank = WidenText(65001, a + "; " + b);
    Outcome refused = RunStep([&](CXpParameter& context) { AddAttachmentList(context, message, blank, 0); });
    EXPECT_EQ(refused.endCode, 1);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0], "Error:  @attachments file \" " + b + "\" does not exist");
}

TEST(AddAttachment, ADirectoryPassesTheExistenceTestButIsRefusedWhenAdded)
{
    TempDir dir;
    CMimeMessage message(nullptr);
    Outcome outcome = RunStep([&](CXpParameter& context) {
        AddAttachment(context, message, WidenText(65001, dir.Path()), u"@attachment", 0);
    });
    EXPECT_EQ(outcome.endCode, 1);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "Error: @attachment file \"" + dir.Path() + "\" is not a regular file");
    EXPECT_EQ(message.PartCount(), 0u);
}

// A long list composes in time that grows with its length, and holds no file
// open: each entry is opened to check it and closed again, and reopened only
// while it is written. Were the files kept open, the list would exhaust the
// process's descriptors long before its end.
TEST(AddAttachmentList, ALongListComposesAndIsWritten)
{
#ifdef _WIN32
    // Under Wine every open of a file is a round trip to its server (about a
    // millisecond each under load): a tenth of the list shows the same there.
    constexpr size_t kEntries = 10000;
#else
    constexpr size_t kEntries = 100000;
#endif
    TempDir dir;
    // No extension: the type lookup, which reads the system table afresh for
    // each name, is not what is measured here.
    std::string path = dir.Write("part", "abc");
    std::string list;
    list.reserve(kEntries * (path.size() + 1));
    for (size_t i = 0; i < kEntries; ++i) list += path + ";";
    CMimeMessage message(nullptr);
    ASSERT_TRUE(message.SetFromAddress(u"from@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"to@example.com", nullptr, 0));
    Outcome outcome =
        RunStep([&](CXpParameter& context) { AddAttachmentList(context, message, WidenText(65001, list), 0); });
    ASSERT_EQ(outcome.endCode, -1);
    ASSERT_EQ(message.PartCount(), kEntries);

    std::string dump = dir.File("dump.eml");
    ASSERT_TRUE(DumpMessage(WidenText(65001, dump).c_str(), message, nullptr, nullptr, 0));
    std::string written = TempDir::Read(dump);
    size_t attachments = 0;
    for (size_t at = written.find("\r\nYWJj\r\n"); at != std::string::npos; at = written.find("\r\nYWJj\r\n", at + 1)) {
        ++attachments; // "abc" in base64, once per attachment
    }
    EXPECT_EQ(attachments, kEntries);
}

} // namespace
