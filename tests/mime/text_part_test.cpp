// Text parts: the part header, the 998-character limit, line breaks sent as
// CR LF, the doubling of a leading ".", the staging buffer, and loading text
// with and without the multi-language service.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mime/mime_message.h"
#include "mime/mime_text.h"
#include "stream/output_sink.h"
#include "tests/support/composition_support.h"

namespace {

constexpr uint32_t kLatin1 = 28591;
const std::string kHeaderAlone = "MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\n";

// A text part holding exactly these bytes (no conversion), typed text/plain.
class RawText : public ::testing::Test {
protected:
    std::string Body(const std::string& bytes, uint32_t flags = SmtpDataFormat)
    {
        CMimeText part;
        part.AssignContentType("text/plain");
        std::u16string wide; // Latin-1 bytes as UTF-16
        for (unsigned char c : bytes) wide += static_cast<char16_t>(c);
        EXPECT_TRUE(part.LoadText(wide.c_str(), -1, service.MultiLanguage(), kLatin1));
        EXPECT_EQ(part.Text(), bytes);
        WrittenBytes written = WriteToFile(part, dir.File("part.txt"), "", flags);
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(written.bytes.compare(0, kHeaderAlone.size(), kHeaderAlone), 0);
        return written.bytes.substr(std::min(kHeaderAlone.size(), written.bytes.size()));
    }

    CMimeMessage service; // only for its multi-language service
    TempDir dir;
};

TEST_F(RawText, LineLimitAndDots)
{
    const std::string a998(998, 'a');
    struct Case {
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {".abc", "..abc"},
        {"x\r\n.abc\r\n.", "x\r\n..abc\r\n.."},
        {"a.b", "a.b"},
        {std::string(2000, 'z'), std::string(998, 'z') + "\r\n" + std::string(998, 'z') + "\r\n" + "zzzz"},
        // A line of exactly 998 followed by CR LF: an empty line follows.
        {a998 + "\r\nnext", a998 + "\r\n\r\nnext"},
        // A CR LF pair is never split by the limit.
        {std::string(997, 'b') + "\r\nnext", std::string(997, 'b') + "\r\nnext"},
        {std::string(997, 'b') + "\nnext", std::string(997, 'b') + "\r\nnext"},
        // The last line: exactly 998 gets a CR LF, shorter none.
        {a998, a998 + "\r\n"},
        {std::string(997, 'a'), std::string(997, 'a')},
        {std::string(999, 'a'), a998 + "\r\na"},
        // A break made by the limit starts a line like any other.
        {a998 + ".b", a998 + "\r\n..b"},
        {"", ""},
        // Control and 8-bit bytes pass as they are.
        {"a\x01"
         "b\xe9\xff",
         "a\x01"
         "b\xe9\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.sent) << c.text.substr(0, 40);
}

// Every line break leaves as CR LF, and the dot rule applies after each one,
// so no sequence that a lenient server takes for the end of data gets through.
TEST_F(RawText, LineBreaksAreNormalisedBeforeDotsAreDoubled)
{
    struct Case {
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"a\n.\nb", "a\r\n..\r\nb"},     {"a\n.\r\nb", "a\r\n..\r\nb"},
        {"a\r.\rb", "a\r\n..\r\nb"},     {"a\r\n.\r\r\nb", "a\r\n..\r\n\r\nb"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"}, {"\n.\n", "\r\n..\r\n"},
        {"a\n\rb", "a\r\n\r\nb"},        {"a\r\r\n", "a\r\n\r\n"},
        {"a\n.b", "a\r\n..b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.sent);
}

TEST_F(RawText, WithoutTheDataFormatDotsStaySingle)
{
    EXPECT_EQ(Body(".a\r\n.b", 0), ".a\r\n.b");
    EXPECT_EQ(Body("a\n.b", 0), "a\r\n.b");
}

// Random texts of line breaks, dots and letters, across the staging buffer.
TEST_F(RawText, NoBareLineBreakNoSingleLeadingDotNoLongLine)
{
    std::mt19937 random(20240605);
    const char alphabet[] = {'\r', '\n', '.', 'x', 'x', 'y'};
    for (int round = 0; round < 40; ++round) {
        std::string text;
        size_t length = 1 + random() % 9000;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        if (round % 5 == 0) text.insert(random() % text.size(), std::string(1500, 'L'));
        std::string sent = Body(text);
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == '\r') ASSERT_TRUE(i + 1 < sent.size() && sent[i + 1] == '\n') << "bare CR at " << i;
            if (sent[i] == '\n') ASSERT_TRUE(i > 0 && sent[i - 1] == '\r') << "bare LF at " << i;
        }
        std::string unstuffed;
        for (const std::string& line : CrLfLines(sent)) {
            ASSERT_LE(line.size(), 998u); // a doubled dot counts
            if (!line.empty() && line[0] == '.') ASSERT_EQ(line.compare(0, 2, ".."), 0);
        }
        // Removing the doubled dots and the breaks gives back the text's other bytes.
        std::string kept, expected;
        for (const std::string& line : CrLfLines(sent)) kept += line[0] == '.' ? line.substr(1) : line;
        for (char c : text) {
            if (c != '\r' && c != '\n') expected += c;
        }
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(RawText, LongerThanTheStagingBuffer)
{
    std::string text;
    for (int i = 0; text.size() < 10000; ++i) text += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Body(text), text);
    // Line breaks that double in size cross the buffer's edge too.
    EXPECT_EQ(Body(std::string(5000, '\n')), [] {
        std::string s;
        for (int i = 0; i < 5000; ++i) s += "\r\n";
        return s;
    }());
}

TEST(TextPart, HeaderWithAndWithoutBoundary)
{
    CMimeText part;
    part.AssignContentType("text/html");
    std::string header;
    ASSERT_TRUE(part.BuildPartHeader(header, ""));
    EXPECT_EQ(header, "MIME-Version: 1.0\r\nContent-Type: text/html;\r\n\tcharset=\"iso-8859-1\"\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n");
    ASSERT_TRUE(part.BuildPartHeader(header, "------=_Next_Part_0000000001.041"));
    EXPECT_EQ(header, "\r\n\r\n--------=_Next_Part_0000000001.041\r\nContent-Type: text/html;\r\n"
                      "\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n");
    // Only 32 characters of a boundary are used.
    ASSERT_TRUE(part.BuildPartHeader(header, "------=_Next_Part_0000000001.041TOOLONG"));
    EXPECT_EQ(header.substr(0, 40), "\r\n\r\n--------=_Next_Part_0000000001.041\r\n");
}

// A message whose text type was never set (@type empty or NULL) gives its text
// parts no type; the part header must still name one.
TEST(TextPart, WithoutATextTypeThePartIsPlainText)
{
    const char* const types[] = {nullptr, ""};
    for (const char* type : types) {
        CMimeText part;
        ASSERT_TRUE(part.AssignContentType(type));
        std::string header;
        ASSERT_TRUE(part.BuildPartHeader(header, ""));
        EXPECT_EQ(header, "MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n");
    }
    CMimeMessage message;
    ASSERT_TRUE(message.AddTextPart(u"x", -1, 1, kLatin1));
    EXPECT_STREQ(message.Part(0)->ContentType(), "text/plain");
}

TEST(TextPart, AbsentRecordOrBoundaryWritesNothing)
{
    TempDir dir;
    CMimeText part;
    COutputSink nowhere(kInvalidIoHandle, nullptr);
    EXPECT_FALSE(part.WriteTo(nowhere, "", SmtpDataFormat));
    WrittenBytes written = WriteToFile(part, dir.File("none.txt"), nullptr);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.bytes, "");
}

TEST(TextPart, WithoutServiceTheUtf16BytesGoAsTheyLie)
{
    CMimeMessage message(ServiceAsGiven{}, nullptr);
    EXPECT_FALSE(message.AddTextPart(u"Hi", -1, 1, 1252));
    EXPECT_EQ(message.PartCount(), 0u);
    ASSERT_TRUE(message.AddTextPart(u"Hi", -1, 1, 0));
    ASSERT_TRUE(message.AddTextPart(u"Hi", 3, 1, 28591));
    ASSERT_TRUE(message.AddTextPart(u"Hi", 99, 1, 28591)); // never past the text's end
    ASSERT_EQ(message.PartCount(), 3u);
    const auto* clipped = static_cast<const CMimeText*>(message.Part(0));
    const auto* three = static_cast<const CMimeText*>(message.Part(1));
    const auto* whole = static_cast<const CMimeText*>(message.Part(2));
    EXPECT_EQ(whole->Text(), std::string("H\0i\0", 4));
    EXPECT_EQ(three->Text(), std::string("H\0i", 3));
    EXPECT_EQ(clipped->Text(), std::string("H\0i\0", 4));
    EXPECT_STREQ(whole->CharsetName(), "iso-8859-1");
}

TEST(TextPart, WithServiceTheLengthIsIgnored)
{
    CMimeMessage message;
    ASSERT_TRUE(message.AddTextPart(u"caf\u00e9", 2, 1, kLatin1));
    const auto* part = static_cast<const CMimeText*>(message.Part(0));
    EXPECT_EQ(part->Text(), "caf\xe9");
    EXPECT_EQ(part->TextLength(), 4);
    EXPECT_STREQ(part->CharsetName(), "iso-8859-1");
    EXPECT_FALSE(message.AddTextPart(u"x", -1, 1, 4242));
    EXPECT_FALSE(message.AddTextPart(nullptr, -1, 1, kLatin1));
    EXPECT_EQ(message.PartCount(), 1u);
}

TEST(TextPart, TextTypeIsCopiedWhenAdded)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetTextType(u"text/plain"));
    ASSERT_TRUE(message.AddTextPart(u"x", -1, 1, kLatin1));
    ASSERT_TRUE(message.SetTextType(u"text/html"));
    EXPECT_STREQ(message.Part(0)->ContentType(), "text/plain");
    EXPECT_STREQ(message.ContentType(), "text/html");
}

TEST(TextPart, EmptyTextIsItsHeaderAlone)
{
    TempDir dir;
    CMimeMessage message;
    ASSERT_TRUE(message.SetTextType(u"text/plain"));
    ASSERT_TRUE(message.AddTextPart(u"", -1, 1, kLatin1));
    CMimeBodyPart& part = const_cast<CMimeBodyPart&>(*message.Part(0));
    WrittenBytes written = WriteToFile(part, dir.File("empty.txt"), "");
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.bytes, kHeaderAlone);
}

TEST(TextPart, CloneKeepsEverything)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetTextType(u"TEXT/HTML"));
    ASSERT_TRUE(message.AddTextPart(u"<p>caf\u00e9</p>", -1, 1, kLatin1));
    std::unique_ptr<CMimeBodyPart> clone = message.Part(0)->Clone();
    ASSERT_NE(clone, nullptr);
    auto* text = dynamic_cast<CMimeText*>(clone.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text(), "<p>caf\xe9</p>");
    EXPECT_STREQ(text->ContentType(), "TEXT/HTML");
    EXPECT_STREQ(text->CharsetName(), "iso-8859-1");
}

} // namespace
