// Whole messages as they go onto the wire, written to a file through
// OverlappedWrite: the three layouts, the embedded message, the boundary and
// its per-thread draws, and a part that fails in the middle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mime/boundary.h"
#include "mime/mime_message.h"
#include "platform/com.h"
#include "tests/support/composition_support.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

const std::string kHeader =
    "Date: <date>\r\nMessage-ID: <id>\r\nFrom: <alice@example.com>\r\nSubject: Report\r\nTo: <bob@example.com>\r\n";
const std::string kTextHeader =
    "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";

std::string AttachmentHeader(const std::string& type, const std::string& name, const std::string& encoding)
{
    return "Content-Type: " + type + ";\r\n\tcharset=\"iso-8859-1\";\r\n\tname=\"" + name +
           "\"\r\nContent-Transfer-Encoding: " + encoding + "\r\nContent-Disposition: attachment;\r\n\tfilename=\"" +
           name + "\"\r\n\r\n";
}

void Address(CMimeMessage& message, const char16_t* subject = u"Report")
{
    ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
    ASSERT_TRUE(message.SetSubject(subject, kLatin1));
    ASSERT_TRUE(message.SetTextType(u"text/plain"));
}

class Serialization : public ::testing::Test {
protected:
    std::string Write(CMimeMessage& message)
    {
        WrittenBytes written = WriteToFile(message, dir.File("message" + std::to_string(++count) + ".eml"), nullptr);
        EXPECT_TRUE(written.ok);
        return written.bytes;
    }
    std::u16string File(const std::string& name, const std::string& content)
    {
        dir.Write(name, content);
        return dir.WideFile(name);
    }

    TempDir dir;
    int count = 0;
};

TEST_F(Serialization, NoPart)
{
    CMimeMessage message;
    Address(message);
    EXPECT_EQ(MaskMessage(Write(message)), kHeader + "X-Priority: 3\r\n");
}

TEST_F(Serialization, OneTextPart)
{
    CMimeMessage message;
    Address(message);
    ASSERT_TRUE(message.AddTextPart(u"Hello,\r\n.hidden line\r\nbye", -1, 1, kLatin1));
    EXPECT_EQ(MaskMessage(Write(message)),
              kHeader + "X-Priority: 3\r\nMIME-Version: 1.0\r\n" + kTextHeader + "Hello,\r\n..hidden line\r\nbye");
}

TEST_F(Serialization, OneAttachmentOnly)
{
    CMimeMessage message;
    Address(message);
    ASSERT_TRUE(message.AddFileAttachment(File("data.bin", "abc").c_str(), u"application/octet-stream",
                                          EncodingScheme::Base64, kLatin1));
    EXPECT_EQ(MaskMessage(Write(message)), kHeader + "X-Priority: 3\r\nMIME-Version: 1.0\r\n" +
                                               AttachmentHeader("application/octet-stream", "data.bin", "base64") +
                                               "YWJj\r\n");
}

TEST_F(Serialization, TextAndTwoAttachments)
{
    CMimeMessage message;
    Address(message);
    std::u16string catPath = File("cat.dat", "Cat");
    // Attachments are added first here: the text part still goes in front of them.
    ASSERT_TRUE(
        message.AddFileAttachment(File("a.txt", "abcd").c_str(), u"text/plain", EncodingScheme::Base64, kLatin1));
    ASSERT_TRUE(message.AddFileAttachment(catPath.c_str(), u"application/x-cat", EncodingScheme::Uuencode, kLatin1));
    ASSERT_TRUE(message.AddTextPart(u"Body", -1, 1, kLatin1));
    std::string written = Write(message);
    std::string expected = kHeader +
                           "X-Priority: 3\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
                           "\tboundary=\"<B1>\"\r\n"
                           "\r\n\r\n--<B1>\r\n" +
                           kTextHeader + "Body" + "\r\n\r\n--<B1>\r\n" +
                           AttachmentHeader("text/plain", "a.txt", "base64") + "YWJjZA==\r\n" + "\r\n\r\n--<B1>\r\n" +
                           AttachmentHeader("application/x-cat", "cat.dat", "uuencode") + "begin 666 " +
                           dir.File("cat.dat") + "\r\n#0V%T\r\n`\r\nend\r\n" + "\r\n\r\n--<B1>--\r\n";
    EXPECT_EQ(MaskMessage(written), expected);

    // The boundary: in the parameter, in each of the three delimiters, and closing.
    std::vector<std::string> boundaries = BoundariesIn(written);
    ASSERT_EQ(boundaries.size(), 1u);
    EXPECT_EQ(boundaries[0].size(), kBoundaryLength);
    size_t occurrences = 0;
    for (size_t at = written.find(boundaries[0]); at != std::string::npos; at = written.find(boundaries[0], at + 1)) {
        ++occurrences;
    }
    EXPECT_EQ(occurrences, 5u);
    EXPECT_NE(written.find("\r\n--" + boundaries[0] + "--\r\n"), std::string::npos);
    EXPECT_EQ(written.find("\r\n--------=_Next_Part_"), written.find("\r\n--" + boundaries[0]));
}

TEST_F(Serialization, EmbeddedMessages)
{
    const std::string innerHeader =
        "Date: <date>\r\nMessage-ID: <id>\r\nFrom: <carol@example.com>\r\nSubject: Inner\r\nX-Priority: 3\r\n";
    const std::string prefix = "\r\n\r\n--<B1>\r\nContent-Type: message/rfc822\r\n\tname=\"email\"\r\n"
                               "Content-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment;\r\n"
                               "\tfilename=\"email\"\r\n\r\n";
    const std::string outerStart =
        "Date: <date>\r\nMessage-ID: <id>\r\nFrom: <alice@example.com>\r\nSubject: Outer\r\nTo: <bob@example.com>\r\n"
        "X-Priority: 3\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
        "\tboundary=\"<B1>\"\r\n"
        "\r\n\r\n--<B1>\r\n" +
        kTextHeader + "Outer body";
    struct Case {
        std::vector<const char16_t*> innerTexts;
        std::string innerBody; // what follows the inner header lines
    };
    const Case cases[] = {
        {{u"Inner body"}, "MIME-Version: 1.0\r\n" + kTextHeader + "Inner body"},
        {{u"two", u"one"},
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"<B2>\"\r\n\r\n\r\n--<B2>\r\n" +
             kTextHeader + "one\r\n\r\n--<B2>\r\n" + kTextHeader + "two\r\n\r\n--<B2>--\r\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        CMimeMessage outer;
        Address(outer, u"Outer");
        ASSERT_TRUE(outer.AddTextPart(u"Outer body", -1, 1, kLatin1));
        auto inner = std::make_unique<CMimeMessage>();
        ASSERT_TRUE(inner->SetFromAddress(u"carol@example.com"));
        ASSERT_TRUE(inner->SetSubject(u"Inner", kLatin1));
        ASSERT_TRUE(inner->SetTextType(u"text/plain"));
        for (const char16_t* text : c.innerTexts) ASSERT_TRUE(inner->AddTextPart(text, -1, 1, kLatin1));
        std::unique_ptr<CMimeBodyPart> part(std::move(inner));
        ASSERT_TRUE(outer.AppendPart(part));
        EXPECT_EQ(MaskMessage(Write(outer)), outerStart + prefix + innerHeader + c.innerBody + "\r\n\r\n--<B1>--\r\n");
    }
}

TEST_F(Serialization, BoundaryForm)
{
    EXPECT_EQ(FormatBoundary(0, 0), "------=_Next_Part_0000000000.000");
    EXPECT_EQ(FormatBoundary(4294967295u, 999), "------=_Next_Part_4294967295.999");
    EXPECT_EQ(FormatBoundary(123456, 41), "------=_Next_Part_0000123456.041");
    CMimeMessage message;
    EXPECT_EQ(MakeBoundary(message.PartCount()), "");
    ASSERT_TRUE(message.AddTextPart(u"a", -1, 1, kLatin1));
    EXPECT_EQ(MakeBoundary(message.PartCount()), "");
}

// The sequence is the thread's own and starts at 1: a fresh thread's first
// four boundaries end in .041, .467, .334 and .500; apart from the boundary
// and the Date line the four outputs are the same.
TEST_F(Serialization, BoundaryDrawsOnAFreshThread)
{
    std::vector<std::string> outputs;
    auto writeFourTimes = [&] {
        CMimeMessage message;
        Address(message);
        ASSERT_TRUE(message.AddTextPart(u"one", -1, 1, kLatin1));
        ASSERT_TRUE(message.AddTextPart(u"two", -1, 2, kLatin1));
        for (int i = 0; i < 4; ++i) outputs.push_back(Write(message));
    };
    std::thread worker([&] {
        ComInitialize();
        writeFourTimes();
        ComUninitialize();
    });
    worker.join();
    ASSERT_EQ(outputs.size(), 4u);
    const char* endings[] = {".041", ".467", ".334", ".500"};
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::vector<std::string> boundaries = BoundariesIn(outputs[i]);
        ASSERT_EQ(boundaries.size(), 1u);
        EXPECT_EQ(boundaries[0].substr(28), endings[i]);
        EXPECT_EQ(MaskMessage(outputs[i]), MaskMessage(outputs[0]));
    }
    // Another fresh thread starts over; this thread's sequence is its own.
    uint32_t draws[2] = {};
    std::thread second([&] {
        draws[0] = NextBoundaryDraw() % 1000;
        draws[1] = NextBoundaryDraw() % 1000;
    });
    second.join();
    EXPECT_EQ(draws[0], 41u);
    EXPECT_EQ(draws[1], 467u);
}

TEST_F(Serialization, FailingPartStopsTheMessage)
{
    CMimeMessage message;
    Address(message);
    std::string gone = dir.Write("gone.bin", "x");
    ASSERT_TRUE(message.AddTextPart(u"first", -1, 1, kLatin1));
    ASSERT_TRUE(message.AddFileAttachment(dir.WideFile("gone.bin").c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    ASSERT_TRUE(message.AddFileAttachment(File("third.bin", "3").c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    WrittenBytes written = WriteToFile(message, dir.File("failed.eml"), nullptr);
    EXPECT_FALSE(written.ok);
    std::string masked = MaskMessage(written.bytes);
    // The missing file is found before its part writes anything.
    EXPECT_EQ(masked, kHeader +
                          "X-Priority: 3\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
                          "\tboundary=\"<B1>\"\r\n\r\n\r\n--<B1>\r\n" +
                          kTextHeader + "first");
}

} // namespace
