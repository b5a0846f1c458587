// The message object: its fresh state, the setters with their conversions and
// failures, the address-list form, blind recipients, the part list and Clone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mime/mime_message.h"
#include "mime/mime_text.h"
#include "platform/text.h"
#include "tests/support/composition_support.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

TEST(MimeMessage, FreshMessageIsEmpty)
{
    CMimeMessage message;
    EXPECT_NE(message.MultiLanguage(), nullptr);
    EXPECT_EQ(message.Priority(), 3);
    EXPECT_EQ(message.TextType(), "");
    EXPECT_STREQ(message.ContentType(), "");
    EXPECT_STREQ(message.CharsetName(), "iso-8859-1");
    EXPECT_EQ(message.DisplayName(), "email");
    EXPECT_EQ(message.PartCount(), 0u);
    for (const std::string* text :
         {&message.FromAddress(), &message.ToList(), &message.CcList(), &message.ReplyToList(), &message.BccList(),
          &message.Subject(), &message.FromName()}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_STREQ(message.SubjectCharset(), "");
    EXPECT_STREQ(message.FromNameCharset(), "");
}

TEST(MimeMessage, GivenServiceIsSharedNotCreated)
{
    CMimeMessage first;
    IMultiLanguage* service = first.MultiLanguage();
    ASSERT_NE(service, nullptr);
    {
        CMimeMessage second(service);
        EXPECT_EQ(second.MultiLanguage(), service);
    }
    // The second message released only its own reference.
    EXPECT_TRUE(first.SetSubject(u"still usable", kLatin1));
}

TEST(MimeMessage, TextTypeAcceptsOnlyPlainAndHtmlKeepingTheSpelling)
{
    struct Case {
        const char16_t* type;
        bool accepted;
        const char* stored;
    };
    const Case cases[] = {
        {u"TEXT/HTML", true, "TEXT/HTML"},  {u"text/plain", true, "text/plain"},   {u"Text/Plain", true, "Text/Plain"},
        {u"text/xml", false, "Text/Plain"}, {u"text/plainx", false, "Text/Plain"}, {u"text/htm", false, "Text/Plain"},
        {u"", false, "Text/Plain"},         {nullptr, false, "Text/Plain"},
    };
    CMimeMessage message;
    for (const Case& c : cases) {
        EXPECT_EQ(message.SetTextType(c.type), c.accepted);
        EXPECT_EQ(message.TextType(), c.stored);
    }
}

TEST(MimeMessage, RefusedTextTypeLeavesTheEarlierOneForNewTextParts)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetTextType(u"TEXT/HTML"));
    EXPECT_FALSE(message.SetTextType(u"application/xml"));
    ASSERT_TRUE(message.AddTextPart(u"x", -1, 1, kLatin1));
    EXPECT_STREQ(message.Part(0)->ContentType(), "TEXT/HTML");
}

TEST(MimeMessage, SettersConvertAndNameTheCharset)
{
    CMimeMessage message;
    EXPECT_TRUE(message.SetFromAddress(u"alice@example.com"));
    EXPECT_EQ(message.FromAddress(), "alice@example.com");
    EXPECT_TRUE(message.SetFromAddress(u"other@example.com"));
    EXPECT_EQ(message.FromAddress(), "other@example.com");
    EXPECT_FALSE(message.SetFromAddress(nullptr));
    EXPECT_EQ(message.FromAddress(), "other@example.com");

    EXPECT_TRUE(message.SetFromName(u"Jos\u00e9", kLatin1));
    EXPECT_EQ(message.FromName(), "Jos\xe9");
    EXPECT_STREQ(message.FromNameCharset(), "iso-8859-1");
    EXPECT_FALSE(message.SetFromName(nullptr, kLatin1));
    EXPECT_EQ(message.FromName(), "Jos\xe9");

    EXPECT_TRUE(message.SetSubject(u"caf\u00e9", kLatin1));
    EXPECT_EQ(message.Subject(), "caf\xe9");
    EXPECT_STREQ(message.SubjectCharset(), "iso-8859-1");

    message.SetPriority(5);
    EXPECT_EQ(message.Priority(), 5);
}

TEST(MimeMessage, UnknownCodePageFailsAndLeavesTheFields)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetSubject(u"before", kLatin1));
    EXPECT_FALSE(message.SetSubject(u"after", 4242));
    EXPECT_EQ(message.Subject(), "before");
    EXPECT_FALSE(message.SetFromName(u"after", 4242));
    EXPECT_EQ(message.FromName(), "");
    EXPECT_FALSE(message.AddRecipient(RecipientList::To, u"a@x", u"Name", 4242));
    EXPECT_EQ(message.ToList(), "");
}

TEST(MimeMessage, EmptyDisplayNameIsATextNotAnAbsence)
{
    CMimeMessage message;
    EXPECT_TRUE(message.SetFromName(u"", kLatin1));
    EXPECT_EQ(message.FromName(), "");
    EXPECT_STREQ(message.FromNameCharset(), "iso-8859-1");
    EXPECT_TRUE(message.SetSubject(u"", kLatin1));
    EXPECT_TRUE(message.AddRecipient(RecipientList::To, u"a@x", u"", kLatin1));
    EXPECT_EQ(message.ToList(), "\"\" <a@x>");
    // A code page that cannot be named still fails.
    EXPECT_FALSE(message.SetSubject(u"", 4242));
    EXPECT_FALSE(message.AddTextPart(u"", -1, 1, 4242));
    EXPECT_EQ(message.PartCount(), 0u);
}

TEST(MimeMessage, AddressListForm)
{
    struct Step {
        RecipientList list;
        const char16_t* address;
        const char16_t* name;
        const char* expected; // the list after the step
    };
    // Each row adds to the To list of one message.
    const Step steps[] = {
        {RecipientList::To, u"alpha", nullptr, "<alpha>"},
        {RecipientList::To, u"beta", u"Bob", "<alpha>, \"Bob\" <beta>"},
        {RecipientList::To, u"g@x", u"Say \"hi\"", "<alpha>, \"Bob\" <beta>, \"Say \\\"hi\\\"\" <g@x>"},
    };
    CMimeMessage message;
    for (const Step& step : steps) {
        ASSERT_TRUE(message.AddRecipient(step.list, step.address, step.name, kLatin1));
        EXPECT_EQ(message.ToList(), step.expected);
    }
}

TEST(MimeMessage, DisplayNameQuoting)
{
    struct Case {
        const char16_t* name;
        const char* entry;
    };
    const Case cases[] = {
        {u"Say \"hi\"", "\"Say \\\"hi\\\"\" <a@x>"},
        {u"back\\slash", "\"back\\\\slash\" <a@x>"},
        // Backslashes are doubled before quotes are escaped, not after.
        {u"a\\\"b", "\"a\\\\\\\"b\" <a@x>"},
        {u"Doe, John", "\"Doe, John\" <a@x>"},
        // One byte of five to escape: a B word; one of six or more below 17 %: a Q word.
        {u"Jos\u00e9", "=?iso-8859-1?B?Sm9z6Q==?= <a@x>"},
        {u"Ren\u00e9 Dupont", "=?iso-8859-1?Q?Ren=E9=20Dupont?= <a@x>"},
    };
    for (const Case& c : cases) {
        CMimeMessage message;
        ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"a@x", c.name, kLatin1));
        EXPECT_EQ(message.CcList(), c.entry);
    }
}

TEST(MimeMessage, NameAloneAndAddressAlone)
{
    CMimeMessage message;
    EXPECT_FALSE(message.AddRecipient(RecipientList::ReplyTo, nullptr, nullptr, kLatin1));
    EXPECT_TRUE(message.AddRecipient(RecipientList::ReplyTo, nullptr, u"Carol", kLatin1));
    EXPECT_TRUE(message.AddRecipient(RecipientList::ReplyTo, u"d@x", nullptr, kLatin1));
    EXPECT_TRUE(message.AddRecipient(RecipientList::ReplyTo, nullptr, u"Eve", kLatin1));
    EXPECT_EQ(message.ReplyToList(), "\"Carol\", <d@x>, \"Eve\"");
    EXPECT_EQ(message.ToList(), "");
    EXPECT_EQ(message.CcList(), "");
}

TEST(MimeMessage, BlindRecipientsAreBareAndApart)
{
    CMimeMessage message;
    EXPECT_FALSE(message.AddBlindRecipient(nullptr));
    EXPECT_TRUE(message.AddBlindRecipient(u"a@x"));
    EXPECT_TRUE(message.AddBlindRecipient(u"b@y"));
    EXPECT_EQ(message.BccList(), "a@x,b@y");
    EXPECT_EQ(message.ToList(), "");
    EXPECT_EQ(message.CcList(), "");
    EXPECT_EQ(message.ReplyToList(), "");
}

// Addresses reach MAIL FROM and RCPT TO as well as the header: a line break or
// NUL in their converted bytes would add commands or header lines, a bracket or
// white space SMTP parameters (or a second recipient the header does not
// show), a list separator a second envelope recipient; RFC 5321 allows 254 bytes.
TEST(MimeMessage, AddressesThatAreNotOneEnvelopeAddressAreRefused)
{
    const std::u16string tooLong = std::u16string(243, u'l') + u"@example.com"; // 255 bytes
    const std::u16string hostile[] = {
        u"a@x\r\nRCPT TO:<evil@y>",
        u"a@x\nBcc: evil@y",
        u"a@x\rX: y",
        u"\r\n",
        u"a@x\r\n.\r\nMAIL FROM:<e@y>",
        u"a@example.com> SIZE=1 BODY=8BITMIME AUTH=<x@y",
        u"a@example.com NOTIFY=SUCCESS",
        u"a@x\tb@y",
        u" a@x",
        u"a@x ",
        u"<a@x",
        u"a@x>",
        u"a\x01@x",
        u"a\x1F@x",
        u"a\x7F@x",
        u"a@x,b@y",
        u"a@x;b@y",
        u"a@x\vb@y",
        tooLong,
    };
    for (const std::u16string& address : hostile) {
        SCOPED_TRACE(testing::PrintToString(NarrowText(65001, address)));
        CMimeMessage message;
        ASSERT_TRUE(message.SetFromAddress(u"ok@x"));
        ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"t@x", nullptr, kLatin1));
        EXPECT_FALSE(message.SetFromAddress(address.c_str()));
        EXPECT_FALSE(message.AddRecipient(RecipientList::To, address.c_str(), nullptr, kLatin1));
        EXPECT_FALSE(message.AddRecipient(RecipientList::Cc, address.c_str(), u"Name", kLatin1));
        EXPECT_FALSE(message.AddRecipient(RecipientList::ReplyTo, address.c_str(), nullptr, kLatin1));
        EXPECT_FALSE(message.AddBlindRecipient(address.c_str()));
        EXPECT_EQ(message.FromAddress(), "ok@x");
        EXPECT_EQ(message.ToList(), "<t@x>");
        EXPECT_EQ(message.CcList(), "");
        EXPECT_EQ(message.ReplyToList(), "");
        EXPECT_EQ(message.BccList(), "");
    }
    // The longest address, and a display name with spaces and brackets: only the address is checked.
    const std::u16string longest = std::u16string(242, u'l') + u"@example.com";
    const std::string longestBytes = std::string(242, 'l') + "@example.com";
    CMimeMessage message;
    EXPECT_TRUE(message.SetFromAddress(longest.c_str()));
    EXPECT_TRUE(message.AddRecipient(RecipientList::To, longest.c_str(), u"Doe <John> Smith", kLatin1));
    EXPECT_TRUE(message.AddBlindRecipient(longest.c_str()));
    EXPECT_EQ(message.FromAddress(), longestBytes);
    EXPECT_EQ(message.ToList(), "\"Doe <John> Smith\" <" + longestBytes + ">");
    EXPECT_EQ(message.BccList(), longestBytes);
}

TEST(MimeMessage, AddressesWithANulEndThere)
{
    // A NUL ends the UTF-16 text: what follows it never reaches the message.
    CMimeMessage message;
    const char16_t withNul[] = u"a@x\0\r\nRCPT TO:<e@y>";
    EXPECT_TRUE(message.AddBlindRecipient(withNul));
    EXPECT_EQ(message.BccList(), "a@x");
}

TEST(MimeMessage, WithoutServiceOnlyAddressesCanBeSet)
{
    CMimeMessage message(ServiceAsGiven{}, nullptr);
    EXPECT_EQ(message.MultiLanguage(), nullptr);
    EXPECT_FALSE(message.SetFromName(u"Alice", 0));
    EXPECT_FALSE(message.SetSubject(u"Hello", 0));
    EXPECT_FALSE(message.AddRecipient(RecipientList::To, u"a@x", u"Alice", 0));
    EXPECT_EQ(message.ToList(), "");
    EXPECT_TRUE(message.SetFromAddress(u"f@x"));
    EXPECT_TRUE(message.AddRecipient(RecipientList::To, u"a@x", nullptr, 0));
    EXPECT_TRUE(message.AddBlindRecipient(u"b@x"));
    EXPECT_TRUE(message.SetTextType(u"text/plain"));
    EXPECT_EQ(message.ToList(), "<a@x>");
}

TEST(MimeMessage, PartPositions)
{
    // Each text part names its order of adding; parts go in front of position.
    struct Case {
        std::vector<int32_t> positions;
        std::string order; // the texts in list order
    };
    const Case cases[] = {
        {{1, 1, 1}, "321"}, {{1, 1, 7}, "213"}, {{0, -5}, "21"}, {{1, 2, 2}, "132"}, {{1, 1, 3}, "213"},
    };
    for (const Case& c : cases) {
        CMimeMessage message;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            std::u16string text(1, static_cast<char16_t>(u'1' + i));
            ASSERT_TRUE(message.AddTextPart(text.c_str(), -1, c.positions[i], kLatin1));
        }
        std::string order;
        for (size_t i = 0; i < message.PartCount(); ++i) {
            order += static_cast<const CMimeText*>(message.Part(i))->Text();
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(MimeMessage, PartPassesOnlyOnSuccess)
{
    CMimeMessage message;
    std::unique_ptr<CMimeBodyPart> empty;
    EXPECT_FALSE(message.AppendPart(empty));
    EXPECT_FALSE(message.InsertPart(empty, 1));
    std::unique_ptr<CMimeBodyPart> part = std::make_unique<CMimeText>();
    EXPECT_TRUE(message.InsertPart(part, 1));
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(message.PartCount(), 1u);
}

TEST(MimeMessage, CloneCopiesFieldsBlindRecipientsAndParts)
{
    TempDir dir;
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromAddress(u"f@x"));
    ASSERT_TRUE(message.SetFromName(u"Fran", kLatin1));
    ASSERT_TRUE(message.SetSubject(u"Subject", kLatin1));
    ASSERT_TRUE(message.SetTextType(u"text/html"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"t@x", u"To", kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"c@x", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::ReplyTo, u"r@x", nullptr, kLatin1));
    ASSERT_TRUE(message.AddBlindRecipient(u"b@x"));
    message.SetPriority(1);
    ASSERT_TRUE(message.AddTextPart(u"second", -1, 1, kLatin1));
    ASSERT_TRUE(message.AddTextPart(u"first", -1, 1, kLatin1));

    std::unique_ptr<CMimeBodyPart> clonePart = message.Clone();
    ASSERT_NE(clonePart, nullptr);
    auto* clone = dynamic_cast<CMimeMessage*>(clonePart.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->MultiLanguage(), message.MultiLanguage());
    EXPECT_EQ(clone->FromAddress(), "f@x");
    EXPECT_EQ(clone->FromName(), "Fran");
    EXPECT_STREQ(clone->FromNameCharset(), "iso-8859-1");
    EXPECT_EQ(clone->Subject(), "Subject");
    EXPECT_STREQ(clone->SubjectCharset(), "iso-8859-1");
    EXPECT_EQ(clone->TextType(), "text/html");
    EXPECT_EQ(clone->ToList(), message.ToList());
    EXPECT_EQ(clone->CcList(), "<c@x>");
    EXPECT_EQ(clone->ReplyToList(), "<r@x>");
    EXPECT_EQ(clone->BccList(), "b@x");
    EXPECT_EQ(clone->Priority(), 1);
    EXPECT_EQ(clone->DisplayName(), "email");
    ASSERT_EQ(clone->PartCount(), 2u);
    EXPECT_NE(clone->Part(0), message.Part(0));

    WrittenBytes original = WriteToFile(message, dir.File("original.eml"), nullptr);
    WrittenBytes copy = WriteToFile(*clone, dir.File("clone.eml"), nullptr);
    ASSERT_TRUE(original.ok && copy.ok);
    EXPECT_EQ(MaskMessage(copy.bytes), MaskMessage(original.bytes));

    // The clone outlives its source.
    std::unique_ptr<CMimeBodyPart> header = static_cast<const CMimeHeader&>(message).CMimeHeader::Clone();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(dynamic_cast<CMimeMessage*>(header.get()), nullptr);
    EXPECT_EQ(static_cast<CMimeHeader*>(header.get())->BccList(), "b@x");
}

TEST(MimeMessage, CloneWithoutServiceHasNone)
{
    CMimeMessage message(ServiceAsGiven{}, nullptr);
    std::unique_ptr<CMimeBodyPart> clone = message.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<CMimeMessage*>(clone.get())->MultiLanguage(), nullptr);
}

} // namespace
