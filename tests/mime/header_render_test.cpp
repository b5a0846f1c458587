// The header block: the Date line and its zone, the From, Subject and address
// lines, the folding rules, and the X-Priority and MIME lines.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "mime/date_line.h"
#include "mime/header_folding.h"
#include "mime/mime_message.h"
#include "stream/output_sink.h"
#include "tests/support/composition_support.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

TEST(DateLine, FieldsAndZone)
{
    const LocalTime tuesday = {2024, 3, 2, 5, 9, 7, 3, 0};
    struct Case {
        LocalTime time;
        TimeZoneReading zone;
        const char* line;
    };
    const Case cases[] = {
        {tuesday, {TimeZoneState::Unknown, 300, 0, 0}, "Date: Tue, 5 Mar 2024 09:07:03 -0500"},
        {tuesday, {TimeZoneState::Unknown, -330, 0, 0}, "Date: Tue, 5 Mar 2024 09:07:03 +0530"},
        {tuesday, {TimeZoneState::Unknown, 210, 0, 0}, "Date: Tue, 5 Mar 2024 09:07:03 -0330"},
        // A zero bias gives a minus sign.
        {tuesday, {TimeZoneState::Unknown, 0, 0, 0}, "Date: Tue, 5 Mar 2024 09:07:03 -0000"},
        // Daylight time adds the daylight bias, standard time the standard bias,
        // an unknown state neither.
        {tuesday, {TimeZoneState::Daylight, 480, 0, -60}, "Date: Tue, 5 Mar 2024 09:07:03 -0700"},
        {tuesday, {TimeZoneState::Standard, 480, 15, -60}, "Date: Tue, 5 Mar 2024 09:07:03 -0815"},
        {tuesday, {TimeZoneState::Unknown, 480, 15, -60}, "Date: Tue, 5 Mar 2024 09:07:03 -0800"},
        {tuesday, {TimeZoneState::Daylight, -60, 0, -60}, "Date: Tue, 5 Mar 2024 09:07:03 +0200"},
        // A zone that cannot be read shows no zone information.
        {tuesday, {TimeZoneState::Invalid, 480, 0, -60}, "Date: Tue, 5 Mar 2024 09:07:03 -0000"},
        {{1999, 12, 6, 31, 23, 59, 58, 0}, {TimeZoneState::Standard, 0, 0, 0}, "Date: Sat, 31 Dec 1999 23:59:58 -0000"},
        {{2025, 1, 0, 12, 0, 0, 0, 0}, {TimeZoneState::Standard, -60, 0, 0}, "Date: Sun, 12 Jan 2025 00:00:00 +0100"},
        // Out-of-range day of week and month fall back to Sun and Jan.
        {{2025, 13, 7, 1, 1, 2, 3, 0}, {TimeZoneState::Standard, 0, 0, 0}, "Date: Sun, 1 Jan 2025 01:02:03 -0000"},
        {{2025, 0, 9, 1, 1, 2, 3, 0}, {TimeZoneState::Standard, 0, 0, 0}, "Date: Sun, 1 Jan 2025 01:02:03 -0000"},
        {{999, 6, 4, 9, 10, 20, 30, 0}, {TimeZoneState::Standard, 0, 0, 0}, "Date: Thu, 9 Jun  999 10:20:30 -0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateLine(c.time, c.zone), c.line);
}

TEST(DateLine, SystemClockGivesTheForm)
{
    std::string line = FormatDateLine();
    EXPECT_TRUE(std::regex_match(line, std::regex("Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
                                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [-+][0-9]{4}")))
        << line;
}

TEST(HeaderFolding, LongValueBreaksBeforeColumn998)
{
    std::string value(2000, 'x');
    std::string folded = FoldHeaderValue(value, SmtpDataFormat);
    EXPECT_EQ(folded, std::string(988, 'x') + "\r\n\t" + std::string(997, 'x') + "\r\n\t" + std::string(15, 'x'));
    // Without the DATA format the continuation starts with a space instead.
    EXPECT_EQ(FoldHeaderValue(value, 0),
              std::string(988, 'x') + "\r\n " + std::string(997, 'x') + "\r\n " + std::string(15, 'x'));
}

// A value too long for its line is broken before white space it holds: the
// break adds only CR LF, so unfolding gives the value back exactly. Only a
// run without white space is still broken with an added TAB.
TEST(HeaderFolding, LongValueFoldsBeforeItsOwnWhiteSpace)
{
    const std::string a = std::string(980, 'a'), b = std::string(20, 'b');
    struct Case {
        const char* what;
        std::string value;
        std::string folded;
    };
    const Case cases[] = {
        {"fold before the last space on the line", a + " " + b, a + "\r\n " + b},
        {"the space itself at the limit", std::string(988, 'a') + " b", std::string(988, 'a') + "\r\n b"},
        {"a TAB is white space too", a + "\t" + b, a + "\r\n\t" + b},
        // 9 + 500 + 1 reaches 997 after 487 "y": the fold goes before the space;
        // the continuation " " + 996 "y" then has no white space left.
        {"a long run after the fold", std::string(500, 'x') + " " + std::string(1000, 'y'),
         std::string(500, 'x') + "\r\n " + std::string(996, 'y') + "\r\n\t" + std::string(4, 'y')},
        {"fits: unchanged", std::string(400, 'a') + " " + std::string(400, 'b'),
         std::string(400, 'a') + " " + std::string(400, 'b')},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldHeaderValue(c.value, SmtpDataFormat), c.folded) << c.what;

    std::string words;
    for (int i = 0; i < 1000; ++i) words += "word" + std::to_string(i) + " ";
    words.pop_back();
    std::string folded = FoldHeaderValue(words, SmtpDataFormat);
    std::string unfolded;
    size_t start = 0;
    for (size_t at = folded.find("\r\n"); at != std::string::npos; at = folded.find("\r\n", start)) {
        EXPECT_LE(at - start + (start == 0 ? 9 : 0), 998u);
        unfolded += folded.substr(start, at - start);
        start = at + 2;
    }
    unfolded += folded.substr(start);
    EXPECT_GT(start, 0u) << "folded at all";
    EXPECT_EQ(unfolded, words);
}

TEST(HeaderFolding, AddressListFoldsALongNameBeforeWhiteSpaceOnly)
{
    // "To: " or "Reply-To: " (counted as 10) and a quoted name of 991
    // characters: the line breaks before the space inside the quotes, which
    // unfolds back to the same name (RFC 5322, 3.2.4 allows folding there).
    const std::string name = "\"" + std::string(990, 'a') + " " + std::string(10, 'b') + "\"";
    EXPECT_EQ(FoldAddressList(name + " <x@y>"),
              "\"" + std::string(990, 'a') + "\r\n " + std::string(10, 'b') + "\" <x@y>");
}

// A line break in the value is the caller's: it goes out as CR LF and white
// space, so it never starts a field of its own or ends the header block.
TEST(HeaderFolding, CallerLineBreaksBecomeFoldingWhiteSpace)
{
    struct Case {
        const char* value;
        const char* folded;
    };
    const Case cases[] = {
        {"ab\r\ncd", "ab\r\n\tcd"},
        {"Hi\r\nBcc: evil@example.com", "Hi\r\n\tBcc: evil@example.com"},
        {"Hi\nBcc: evil@example.com", "Hi\r\n\tBcc: evil@example.com"},
        {"Hi\rBcc: evil@example.com", "Hi\r\n\tBcc: evil@example.com"},
        {"Hi\r\n\r\nbody text", "Hi\r\n\tbody text"},
        {"Hi\n\n\r\r\nbody", "Hi\r\n\tbody"},
        {"Hi\n.\nthere", "Hi\r\n\t.\r\n\tthere"},
        {"Hi\r\n.\r\n", "Hi\r\n\t."},
        // A fold the caller made already is kept as it is.
        {"ab\r\n cd", "ab\r\n cd"},
        {"ab\r\n\tcd", "ab\r\n\tcd"},
        // No line of white space alone.
        {"ab \r\n \r\n cd", "ab \r\n cd"},
        // Breaks at the end carry nothing.
        {"ab\r\n", "ab"},
        {"ab\n \n", "ab"},
        {"\r\nBcc: x", "\r\n\tBcc: x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldHeaderValue(c.value, SmtpDataFormat), c.folded) << c.value;
}

TEST(HeaderFolding, CountingRestartsAfterACallerLineBreak)
{
    std::string value = "ab\r\n" + std::string(1200, 'x');
    EXPECT_EQ(FoldHeaderValue(value, SmtpDataFormat),
              "ab\r\n\t" + std::string(997, 'x') + "\r\n\t" + std::string(203, 'x'));
}

TEST(HeaderFolding, AddressListBreaksAfterEveryComma)
{
    struct Case {
        std::string list;
        std::string folded;
    };
    const Case cases[] = {
        {"<a@x>, <b@y>", "<a@x>,\r\n\t<b@y>"},
        {"<a@x>", "<a@x>"},
        // A comma inside a quoted display name is part of the name.
        {"\"Doe, John\" <j@x>, <b@y>", "\"Doe, John\" <j@x>,\r\n\t<b@y>"},
        // An escaped quote does not end the quoted string; an escaped backslash before the quote does.
        {"\"a\\\", b\" <x>, <y>", "\"a\\\", b\" <x>,\r\n\t<y>"},
        {"\"a\\\\\" <x>, <y>", "\"a\\\\\" <x>,\r\n\t<y>"},
        {"\"Ops; Team, 2\" <o@x>", "\"Ops; Team, 2\" <o@x>"},
        // Only one space after the comma is dropped.
        {"<a@x>,  <b@y>", "<a@x>,\r\n\t <b@y>"},
        {"\"Eve\r\nBcc: e@y\" <e@x>", "\"Eve\r\n\tBcc: e@y\" <e@x>"},
        {"\"Eve\nTo: e@y\" <e@x>", "\"Eve\r\n\tTo: e@y\" <e@x>"},
        {"\"a,\r\nb\" <x>", "\"a,\r\n\tb\" <x>"},
        {"\"a\r\n\r\nb\" <x>", "\"a\r\n\tb\" <x>"},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldAddressList(c.list), c.folded) << c.list;
    // An entry is never broken inside, however long.
    std::string longEntry = "<" + std::string(1500, 'a') + "@x>";
    EXPECT_EQ(FoldAddressList(longEntry), longEntry);
}

// The header block written as a message without parts; the Date line masked.
std::string HeaderBlock(CMimeMessage& message)
{
    TempDir dir;
    WrittenBytes written = WriteToFile(message, dir.File("header.eml"), nullptr);
    EXPECT_TRUE(written.ok);
    return MaskMessage(written.bytes);
}

// The dump and the mail are the message written twice: both carry the date of
// the first writing, whatever time passed in between.
TEST(HeaderBlock, TheDateIsMadeOnceForTheMessage)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
    TempDir dir;
    WrittenBytes first = WriteToFile(message, dir.File("first.eml"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    WrittenBytes second = WriteToFile(message, dir.File("second.eml"), nullptr);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.bytes.substr(0, first.bytes.find("\r\n")), second.bytes.substr(0, second.bytes.find("\r\n")));
    EXPECT_EQ(first.bytes, second.bytes);
}

TEST(HeaderBlock, SenderAndToOnly)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
    EXPECT_EQ(HeaderBlock(message),
              "Date: <date>\r\nMessage-ID: <id>\r\nFrom: <alice@example.com>\r\nTo: <bob@example.com>\r\n"
              "X-Priority: 3\r\n");
}

TEST(HeaderBlock, SenderNameIsQuotedOnlyWhenItWouldChangeTheLine)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromName(u"Alice A. Smith", kLatin1));
    EXPECT_EQ(HeaderBlock(message), "Date: <date>\r\nMessage-ID: <id>\r\nFrom: Alice A. Smith\r\nX-Priority: 3\r\n");
    ASSERT_TRUE(message.SetFromAddress(u"a@x"));
    EXPECT_EQ(HeaderBlock(message),
              "Date: <date>\r\nMessage-ID: <id>\r\nFrom: Alice A. Smith <a@x>\r\nX-Priority: 3\r\n");
    // A quote, comma, semicolon or parenthesis would make the line read as
    // something else: such a name is quoted as the address lists quote names.
    const struct {
        const char16_t* name;
        const char* from;
    } quoted[] = {
        {u"Alice \"A\" Smith", "\"Alice \\\"A\\\" Smith\" <a@x>"},
        {u"Backup, nightly", "\"Backup, nightly\" <a@x>"},
        {u"Ops; Team", "\"Ops; Team\" <a@x>"},
        {u"Server (prod)", "\"Server (prod)\" <a@x>"},
        {u"back\\slash", "\"back\\\\slash\" <a@x>"},
    };
    for (const auto& c : quoted) {
        ASSERT_TRUE(message.SetFromName(c.name, kLatin1));
        EXPECT_EQ(HeaderBlock(message),
                  std::string("Date: <date>\r\nMessage-ID: <id>\r\nFrom: ") + c.from + "\r\nX-Priority: 3\r\n");
    }
    ASSERT_TRUE(message.SetFromName(u"Andr\u00e9", kLatin1));
    EXPECT_EQ(HeaderBlock(message),
              "Date: <date>\r\nMessage-ID: <id>\r\nFrom: =?iso-8859-1?B?QW5kcuk=?= <a@x>\r\nX-Priority: 3\r\n");
}

TEST(HeaderBlock, LineOrderAndBlindRecipientsNeverAppear)
{
    CMimeMessage message;
    ASSERT_TRUE(message.AddBlindRecipient(u"hidden@x"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"c@x", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::ReplyTo, u"r@x", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"t@x", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"u@x", u"U", kLatin1));
    ASSERT_TRUE(message.SetSubject(u"Hello", kLatin1));
    ASSERT_TRUE(message.SetFromAddress(u"f@x"));
    message.SetPriority(1);
    EXPECT_EQ(HeaderBlock(message),
              "Date: <date>\r\nMessage-ID: <id>\r\nFrom: <f@x>\r\nSubject: Hello\r\nTo: <t@x>,\r\n\t\"U\" <u@x>\r\n"
              "Reply-To: <r@x>\r\nCC: <c@x>\r\nX-Priority: 1\r\n");
}

TEST(HeaderBlock, EmptySubjectGivesNoLine)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetSubject(u"", kLatin1));
    EXPECT_EQ(HeaderBlock(message), "Date: <date>\r\nMessage-ID: <id>\r\nX-Priority: 3\r\n");
}

TEST(HeaderBlock, TwoThousandByteSubject)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetSubject(std::u16string(2000, u's').c_str(), kLatin1));
    std::string block = HeaderBlock(message);
    EXPECT_EQ(block, "Date: <date>\r\nMessage-ID: <id>\r\nSubject: " + std::string(988, 's') + "\r\n\t" +
                         std::string(997, 's') + "\r\n\t" + std::string(15, 's') + "\r\nX-Priority: 3\r\n");
    for (const std::string& line : CrLfLines(block)) EXPECT_LE(line.size(), 998u);
}

TEST(HeaderBlock, FromLineFirstLineHoldsAtMost994)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromName(std::u16string(1500, u'n').c_str(), kLatin1));
    std::string block = HeaderBlock(message);
    EXPECT_EQ(block, "Date: <date>\r\nMessage-ID: <id>\r\nFrom: " + std::string(988, 'n') + "\r\n\t" +
                         std::string(512, 'n') + "\r\nX-Priority: 3\r\n");
}

TEST(HeaderBlock, WithoutRecordNothingIsWritten)
{
    CMimeMessage message;
    COutputSink nowhere(kInvalidIoHandle, nullptr);
    EXPECT_FALSE(static_cast<CMimeHeader&>(message).CMimeHeader::WriteTo(nowhere, "", SmtpDataFormat));
    EXPECT_FALSE(message.WriteTo(nowhere, nullptr, SmtpDataFormat));
}

TEST(MessagePartHeader, PriorityAndMimeLines)
{
    CMimeMessage message;
    message.SetPriority(1);
    std::string header = "unchanged";
    ASSERT_TRUE(message.BuildPartHeader(header, ""));
    EXPECT_EQ(header, "X-Priority: 1\r\n");
    header = "unchanged";
    ASSERT_TRUE(message.BuildPartHeader(header, "BOUNDARY"));
    EXPECT_EQ(header, "unchanged"); // a boundary with fewer than two parts leaves it
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(message.AddTextPart(u"t", -1, 1, kLatin1));
    message.SetPriority(-7);
    ASSERT_TRUE(message.BuildPartHeader(header, "BOUNDARY"));
    EXPECT_EQ(header, "X-Priority: -7\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
                      "\tboundary=\"BOUNDARY\"\r\n");
    ASSERT_TRUE(message.BuildPartHeader(header, nullptr));
    EXPECT_EQ(header, "X-Priority: -7\r\n");
}

TEST(HeaderBlock, CmimeHeaderPartAddsNothing)
{
    CMimeHeader header(nullptr);
    std::string text = "kept";
    EXPECT_TRUE(header.BuildPartHeader(text, "B"));
    EXPECT_EQ(text, "kept");
}

} // namespace
