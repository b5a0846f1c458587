// File attachments: the part header, the content type by extension, the three
// encodings streamed in chunks of 100 lines, the path rules, and files that
// change, vanish or are held by a writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mime/content_type_lookup.h"
#include "mime/attachment_name.h"
#include "mime/mime_file_attachment.h"
#include "mime/mime_message.h"
#include "platform/file.h"
#include "stream/output_sink.h"
#include "tests/support/composition_support.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

std::string HeaderFor(const std::string& firstLine, const std::string& type, const std::string& name,
                      const std::string& encoding)
{
    return firstLine + "\r\nContent-Type: " + type + ";\r\n\tcharset=\"iso-8859-1\";\r\n\tname=\"" + name +
           "\"\r\nContent-Transfer-Encoding: " + encoding + "\r\nContent-Disposition: attachment;\r\n\tfilename=\"" +
           name + "\"\r\n\r\n";
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class Attachment : public ::testing::Test {
protected:
    // The bytes that the message's only attachment writes with the boundary.
    WrittenBytes Write(const std::string& content, EncodingScheme scheme, const char* boundary = "",
                       const std::string& name = "file.bin", uint32_t flags = SmtpDataFormat)
    {
        dir.Write(name, content);
        CMimeMessage message;
        EXPECT_TRUE(message.AddFileAttachment(dir.WideFile(name).c_str(), u"application/x-test", scheme, kLatin1));
        return WriteToFile(const_cast<CMimeBodyPart&>(*message.Part(0)), dir.File("out.eml"), boundary, flags);
    }
    std::string Body(const std::string& content, EncodingScheme scheme, uint32_t flags = SmtpDataFormat)
    {
        WrittenBytes written = Write(content, scheme, "", "file.bin", flags);
        EXPECT_TRUE(written.ok);
        std::string header = HeaderFor("MIME-Version: 1.0", "application/x-test", "file.bin", EncodingNameOf(scheme));
        EXPECT_EQ(written.bytes.substr(0, header.size()), header);
        return written.bytes.substr(std::min(header.size(), written.bytes.size()));
    }

    TempDir dir;
};

TEST_F(Attachment, Base64Sizes)
{
    const std::string fullLine = std::string(76, 'A') + "\r\n"; // 57 zero bytes
    struct Case {
        size_t size;
        std::string body;
    };
    const Case cases[] = {
        {0, "\r\n"},
        {1, "AA==\r\n"},
        {3, "AAAA\r\n"},
        {57, fullLine + "\r\n"},
        {58, fullLine + "AA==\r\n"},
        {5700, Repeat(fullLine, 100) + "\r\n"},
        {5701, Repeat(fullLine, 100) + "AA==\r\n"},
        {11400, Repeat(fullLine, 200) + "\r\n"},
        {11402, Repeat(fullLine, 200) + "AAA=\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(std::string(c.size, '\0'), EncodingScheme::Base64), c.body) << c.size;
}

TEST_F(Attachment, UuencodeBeginsWithTheWholePath)
{
    const std::string begin = "begin 666 " + dir.File("file.bin") + "\r\n";
    EXPECT_EQ(Body("", EncodingScheme::Uuencode), begin + "`\r\nend\r\n");
    EXPECT_EQ(Body("Cat", EncodingScheme::Uuencode), begin + "#0V%T\r\n`\r\nend\r\n");
    // 14 bytes give the length character ".", doubled in a DATA stream.
    EXPECT_EQ(Body(std::string(14, '\0'), EncodingScheme::Uuencode),
              begin + ".." + std::string(19, '`') + "@\r\n`\r\nend\r\n");
    EXPECT_EQ(Body(std::string(14, '\0'), EncodingScheme::Uuencode, 0),
              begin + "." + std::string(19, '`') + "@\r\n`\r\nend\r\n");
    // Chunks of 100 lines join into one stream of 45-byte lines.
    std::string body = Body(std::string(4500 + 45, '\0'), EncodingScheme::Uuencode);
    EXPECT_EQ(body, begin + Repeat("M" + std::string(60, '`') + "\r\n", 101) + "`\r\nend\r\n");
}

// Soft line breaks end every chunk but the last; the last ends in a lone "=",
// so that the CR LF which follows a part is a soft line break as well and no
// decoder adds a line break to the file.
TEST_F(Attachment, QuotedPrintableBreaksSoftlyAtChunksAndAtTheEnd)
{
    EXPECT_EQ(Body("", EncodingScheme::QuotedPrintable), "=");
    EXPECT_EQ(Body(".a=b\r\n", EncodingScheme::QuotedPrintable), "..a=3Db=0D=0A=");
    EXPECT_EQ(Body(".a", EncodingScheme::QuotedPrintable, 0), ".a=");
    // 7600 bytes fill one chunk, which ends in a soft line break.
    std::string body = Body(std::string(7600, 'q') + "r", EncodingScheme::QuotedPrintable);
    std::string oneChunk;
    for (int left = 7600; left > 0; left -= 65) oneChunk += std::string(std::min(left, 65), 'q') + "=\r\n";
    EXPECT_EQ(body, oneChunk + "r=");
    EXPECT_EQ(Body(std::string(7600, 'q'), EncodingScheme::QuotedPrintable), oneChunk + "=");
}

TEST_F(Attachment, HeaderWithBoundaryAndNameParts)
{
    WrittenBytes written = Write("x", EncodingScheme::Base64, "------=_Next_Part_0000000001.041", "name.tar.gz");
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.bytes,
              HeaderFor("\r\n\r\n--------=_Next_Part_0000000001.041", "application/x-test", "name.tar.gz", "base64") +
                  "eA==\r\n");
    CMimeFileAttachment part;
    ASSERT_TRUE(part.BindFile(u"C:\\dir\\sub\\report.final.pdf", nullptr, 0));
    ASSERT_TRUE(part.AssignContentType(u"application/pdf"));
    std::string header;
    ASSERT_TRUE(part.BuildNamedPartHeader(header, "", u"C:\\dir\\sub/report.final.pdf"));
    EXPECT_EQ(header, HeaderFor("MIME-Version: 1.0", "application/pdf", "report.final.pdf", "base64"));
    ASSERT_TRUE(part.BuildPartHeader(header, ""));
    EXPECT_EQ(header, HeaderFor("MIME-Version: 1.0", "application/pdf", "rawdata", "base64"));
    ASSERT_TRUE(part.SelectEncoding(EncodingScheme::QuotedPrintable));
    ASSERT_TRUE(part.BuildNamedPartHeader(header, "", u"D:noext"));
    EXPECT_EQ(header, HeaderFor("MIME-Version: 1.0", "application/pdf", "noext", "quoted-printable"));
}

// The name parameters: ASCII as it was (a quote or backslash escaped), any
// other name as UTF-8 from the caller's text in an encoded word and in RFC 2231
// percent-encoding, continued over numbered parameters when long.
TEST(AttachmentName, AsciiQuotedOtherwiseEncodedWordAndRfc2231)
{
    const std::string before =
        "MIME-Version: 1.0\r\nContent-Type: application/octet-stream;\r\n\tcharset=\"iso-8859-1\";\r\n\tname=";
    const std::string middle = "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\t";
    struct Case {
        const char16_t* path;
        std::string name;     // after "name="
        std::string filename; // the filename parameter
    };
    // "é" is C3 A9; "日本" E6 97 A5 E6 9C AC; U+1F600 F0 9F 98 80.
    // "é.txt" = C3 A9 2E | 74 78 74: base64 w6ku dHh0.
    // "日本.pdf" = E6 97 A5 | E6 9C AC | 2E 70 64 | 66: base64 5pel 5pys LnBk Zg==.
    // U+1F600 ".a" = F0 9F 98 | 80 2E 61: base64 8J+Y gC5h.
    const Case cases[] = {
        {u"C:\\d\\report.pdf", "\"report.pdf\"", "filename=\"report.pdf\""},
        {u"/tmp/a\"b.bin", "\"a\\\"b.bin\"", "filename=\"a\\\"b.bin\""},
        {u"\u00E9.txt", "\"=?utf-8?B?w6kudHh0?=\"", "filename*=utf-8''%C3%A9.txt"},
        {u"\u65E5\u672C.pdf", "\"=?utf-8?B?5pel5pysLnBkZg==?=\"", "filename*=utf-8''%E6%97%A5%E6%9C%AC.pdf"},
        {u"\U0001F600.a", "\"=?utf-8?B?8J+YgC5h?=\"", "filename*=utf-8''%F0%9F%98%80.a"},
        {u"a b;c\u00E9", "\"=?utf-8?B?YSBiO2PDqQ==?=\"", "filename*=utf-8''a%20b%3Bc%C3%A9"},
    };
    for (const Case& c : cases) {
        CMimeFileAttachment part;
        ASSERT_TRUE(part.BindFile(c.path, nullptr, 0));
        ASSERT_TRUE(part.AssignContentType(u"application/octet-stream"));
        std::string header;
        ASSERT_TRUE(part.BuildNamedPartHeader(header, "", c.path));
        EXPECT_EQ(header, before + c.name + middle + c.filename + "\r\n\r\n");
    }

    // A backslash ends a directory in a path, so only the quoting itself can show it.
    EXPECT_EQ(QuotedParameterValue("a\\b\"c"), "\"a\\\\b\\\"c\"");

    // 20 "é" (40 bytes, 120 characters percent-encoded): continuations of at
    // most 60 characters, each of whole characters (20 "%C3%A9" per segment).
    CMimeFileAttachment part;
    std::u16string longName(20, u'\u00E9');
    ASSERT_TRUE(part.AssignContentType(u"application/octet-stream"));
    std::string header;
    ASSERT_TRUE(part.BuildNamedPartHeader(header, "", longName.c_str()));
    std::string tenE = Repeat("%C3%A9", 10);
    EXPECT_NE(header.find("\tfilename*0*=utf-8''" + tenE + ";\r\n\tfilename*1*=" + tenE + "\r\n\r\n"),
              std::string::npos)
        << header;
}

TEST_F(Attachment, ContentTypeByExtension)
{
    struct Case {
        const char16_t* path;
        const char16_t* type;
        uint32_t result;
    };
    // .png and .txt are known to the registry of a fresh Windows (and Wine) and to media-types.
    const Case cases[] = {
        {u"C:\\data\\images\\photo.png", u"image/png", 0},
        {u"C:\\data\\images\\PHOTO.PNG", u"image/png", 0},
        {u"/srv/export/notes.txt", u"text/plain", 0},
        {u"C:\\data\\no_extension", u"application/octet-stream", 3},
        {u"C:\\data.d\\no_extension", u"application/octet-stream", 3},
        {u"C:\\data\\file.qpunknownext", u"application/octet-stream", 2},
    };
    for (const Case& c : cases) {
        std::u16string type = u"unchanged";
        EXPECT_EQ(LookUpContentType(c.path, type), c.result);
        EXPECT_EQ(type, c.type);
    }
    std::u16string type = u"unchanged";
    EXPECT_EQ(LookUpContentType(nullptr, type), 13u);
    EXPECT_EQ(type, u"unchanged");

    // Through the message: a looked-up type and a bare file name in the header.
    dir.Write("picture.png", "p");
    CMimeMessage message;
    ASSERT_TRUE(
        message.AddFileAttachment(dir.WideFile("picture.png").c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    EXPECT_STREQ(message.Part(0)->ContentType(), "image/png");
    WrittenBytes written = WriteToFile(const_cast<CMimeBodyPart&>(*message.Part(0)), dir.File("out.eml"), "");
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.bytes, HeaderFor("MIME-Version: 1.0", "image/png", "picture.png", "base64") + "cA==\r\n");
}

TEST_F(Attachment, EncodingParameters)
{
    struct Case {
        EncodingScheme scheme;
        int32_t bound;
        int32_t source;
        const char* name;
    };
    const Case cases[] = {
        {EncodingScheme::Base64, 80, 57, "base64"},
        {EncodingScheme::Uuencode, 344, 45, "uuencode"},
        {EncodingScheme::QuotedPrintable, 240, 76, "quoted-printable"},
    };
    for (const Case& c : cases) {
        CMimeFileAttachment part;
        ASSERT_TRUE(part.SelectEncoding(c.scheme));
        int32_t bound = 0, source = 0;
        ASSERT_TRUE(part.EncodingParameters(bound, source));
        EXPECT_EQ(bound, c.bound);
        EXPECT_EQ(source, c.source);
        EXPECT_STREQ(EncodingNameOf(c.scheme), c.name);
    }
    CMimeFileAttachment part;
    EXPECT_FALSE(part.SelectEncoding(static_cast<EncodingScheme>(3)));
    EXPECT_EQ(part.Encoding(), EncodingScheme::Base64);
}

TEST_F(Attachment, AddFileAttachmentFailures)
{
    CMimeMessage message;
    const std::u16string path = dir.WideFile("a.bin");
    EXPECT_FALSE(message.AddFileAttachment(nullptr, nullptr, EncodingScheme::Base64, kLatin1));
    EXPECT_FALSE(message.AddFileAttachment(path.c_str(), nullptr, static_cast<EncodingScheme>(3), kLatin1));
    EXPECT_FALSE(message.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, 4242));
    // Neither opened nor checked when added.
    EXPECT_TRUE(message.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    EXPECT_EQ(message.PartCount(), 1u);

    CMimeMessage withoutService(ServiceAsGiven{}, nullptr);
    EXPECT_FALSE(withoutService.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, 1252));
    EXPECT_TRUE(withoutService.AddFileAttachment(path.c_str(), nullptr, EncodingScheme::Base64, 0));
}

// The path goes into a 260-character field: a longer one is refused, not cut.
TEST_F(Attachment, PathLengthLimit)
{
    CMimeMessage message;
    std::u16string path260 = u"C:\\" + std::u16string(253, u'p') + u".txt";
    ASSERT_EQ(path260.size(), 260u);
    EXPECT_TRUE(message.AddFileAttachment(path260.c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    std::u16string path261 = path260 + u"x";
    EXPECT_FALSE(message.AddFileAttachment(path261.c_str(), nullptr, EncodingScheme::Base64, kLatin1));
    EXPECT_EQ(message.PartCount(), 1u);
    EXPECT_EQ(static_cast<const CMimeFileAttachment*>(message.Part(0))->FilePath(), path260);
}

// A line break in a file name would start header lines of its own, or end the
// uuencode begin line early.
TEST_F(Attachment, LineBreaksInNamesAndTypesAreRefused)
{
    CMimeMessage message;
    const char16_t* paths[] = {u"C:\\a\r\nContent-Type: text/html.txt", u"C:\\a\nb.txt", u"C:\\x\r.txt",
                               u"C:\\dir\r\n\\a.txt"};
    for (const char16_t* path : paths) {
        EXPECT_FALSE(message.AddFileAttachment(path, nullptr, EncodingScheme::Base64, kLatin1));
        EXPECT_FALSE(message.AddFileAttachment(path, nullptr, EncodingScheme::Uuencode, kLatin1));
    }
    EXPECT_FALSE(message.AddFileAttachment(u"C:\\a.txt", u"text/plain\r\nBcc: e@x", EncodingScheme::Base64, kLatin1));
    EXPECT_EQ(message.PartCount(), 0u);
}

TEST_F(Attachment, FileIsReadAfreshAndMustBeThere)
{
    CMimeMessage message;
    std::string path = dir.Write("live.txt", "one");
    ASSERT_TRUE(
        message.AddFileAttachment(dir.WideFile("live.txt").c_str(), u"text/plain", EncodingScheme::Base64, kLatin1));
    CMimeBodyPart& part = const_cast<CMimeBodyPart&>(*message.Part(0));
    const std::string header = HeaderFor("MIME-Version: 1.0", "text/plain", "live.txt", "base64");
    WrittenBytes first = WriteToFile(part, dir.File("1.eml"), "");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, header + "b25l\r\n");
    dir.Write("live.txt", "two!");
    WrittenBytes second = WriteToFile(part, dir.File("2.eml"), "");
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.bytes, header + "dHdvIQ==\r\n");

    // A writer that holds the file makes the write fail before anything is written.
    {
        IoHandle writer = CreateFileForOverlappedWriting(dir.WideFile("live.txt").c_str());
        ASSERT_NE(writer, kInvalidIoHandle);
        WrittenBytes held = WriteToFile(part, dir.File("3.eml"), "");
        EXPECT_FALSE(held.ok);
        EXPECT_EQ(held.bytes, "");
        CloseFile(writer);
    }
    // Another reader does not.
    {
        IoHandle reader = OpenFileForReading(dir.WideFile("live.txt").c_str(), FileShare::Read);
        ASSERT_NE(reader, kInvalidIoHandle);
        EXPECT_TRUE(WriteToFile(part, dir.File("4.eml"), "").ok);
        CloseFile(reader);
    }
    ASSERT_EQ(std::remove(path.c_str()), 0);
    WrittenBytes gone = WriteToFile(part, dir.File("5.eml"), "");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.bytes, "");
    COutputSink nowhere(kInvalidIoHandle, nullptr);
    EXPECT_FALSE(part.WriteTo(nowhere, "", SmtpDataFormat));
    EXPECT_FALSE(WriteToFile(part, dir.File("6.eml"), nullptr).ok);
}

TEST_F(Attachment, CloneCopiesEveryField)
{
    CMimeMessage message;
    ASSERT_TRUE(message.AddFileAttachment(u"C:\\x\\y.dat", u"application/x-y", EncodingScheme::Uuencode, kLatin1));
    std::unique_ptr<CMimeBodyPart> clone = message.Part(0)->Clone();
    auto* copy = dynamic_cast<CMimeFileAttachment*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->FilePath()), u"C:\\x\\y.dat");
    EXPECT_STREQ(copy->ContentType(), "application/x-y");
    EXPECT_STREQ(copy->CharsetName(), "iso-8859-1");
    EXPECT_EQ(copy->Encoding(), EncodingScheme::Uuencode);
}

TEST_F(Attachment, AttachmentsKeepTheirOrderAfterTextParts)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetTextType(u"text/plain"));
    ASSERT_TRUE(message.AddFileAttachment(u"A.bin", nullptr, EncodingScheme::Base64, kLatin1));
    ASSERT_TRUE(message.AddTextPart(u"text", -1, 1, kLatin1));
    ASSERT_TRUE(message.AddFileAttachment(u"B.bin", nullptr, EncodingScheme::Base64, kLatin1));
    ASSERT_EQ(message.PartCount(), 3u);
    EXPECT_STREQ(message.Part(0)->ContentType(), "text/plain");
    EXPECT_EQ(std::u16string(static_cast<const CMimeFileAttachment*>(message.Part(1))->FilePath()), u"A.bin");
    EXPECT_EQ(std::u16string(static_cast<const CMimeFileAttachment*>(message.Part(2))->FilePath()), u"B.bin");
}

} // namespace
