// The message dump: the client's side of a transaction written to a file, with
// the sender and recipient lines when asked for, over whatever file was there,
// and never through the session's connection.
#include "smtp/message_dump.h"
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mime/mime_message.h"
#include "platform/file.h"
#include "tests/support/composition_support.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

class Dump : public ::testing::Test {
protected:
    // From alice, to bob, a blind copy to eve, and a body of two lines.
    void Compose(CMimeMessage& message, const char16_t* body = u"Hello,\r\nbye")
    {
        ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
        ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", u"Bob", kLatin1));
        ASSERT_TRUE(message.AddBlindRecipient(u"eve@example.net"));
        ASSERT_TRUE(message.SetSubject(u"Report", kLatin1));
        ASSERT_TRUE(message.SetTextType(u"text/plain"));
        ASSERT_TRUE(message.AddTextPart(body, -1, 1, kLatin1));
    }
    // The message as WriteTo writes it into a DATA stream, Date line and boundary masked.
    std::string Masked(CMimeMessage& message)
    {
        return MaskedDataStream(message, dir.File("copy" + std::to_string(++copies) + ".eml"));
    }
    bool Exists(const std::string& path) { return PathHasAttributes(Utf16(path).c_str()); }

    TempDir dir;
    int copies = 0;
};

TEST_F(Dump, WhatTheFileHoldsForEachFlagAndOverride)
{
    const std::string mail = "MAIL FROM:<alice@example.com>\r\n";
    const std::string rcpts = "RCPT TO:<bob@example.com>\r\nRCPT TO:<eve@example.net>\r\n";
    struct Case {
        const char* what;
        const char16_t* recipients;
        const char16_t* sender;
        uint32_t flags;
        std::string before; // what comes before "DATA\r\n"
    };
    const Case cases[] = {
        {"as the send sequence calls it", nullptr, nullptr, 0, ""},
        {"both flags: the To address first, then the blind copy", nullptr, nullptr, DumpSender | DumpRecipients,
         mail + rcpts},
        {"the sender only", nullptr, nullptr, DumpSender, mail},
        {"the recipients only", nullptr, nullptr, DumpRecipients, rcpts},
        {"overrides are written without the flags", u"x@y; z@y", u"robot@example.org", 0,
         "MAIL FROM:<robot@example.org>\r\nRCPT TO:<x@y>\r\nRCPT TO:<z@y>\r\n"},
        {"overrides win over the flags", u"x@y ,z@y", u"robot@example.org", DumpSender | DumpRecipients,
         "MAIL FROM:<robot@example.org>\r\nRCPT TO:<x@y>\r\nRCPT TO:<>\r\nRCPT TO:<z@y>\r\n"},
        {"empty overrides are not absent ones", u"", u"", 0, "MAIL FROM:<>\r\nRCPT TO:<>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        std::string path = dir.File("dump.eml");
        CSmtpSession session;
        ASSERT_TRUE(DumpMessage(Utf16(path).c_str(), message, c.recipients, c.sender, c.flags));
        std::string dumped = TempDir::Read(path);
        EXPECT_EQ(MaskMessage(dumped), c.before + "DATA\r\n" + Masked(message));
        // The replies and the end of data are not part of it.
        EXPECT_EQ(dumped.find("\r\n.\r\n"), std::string::npos);
        if (c.before.empty()) {
            EXPECT_EQ(dumped.compare(0, 6, "DATA\r\n"), 0);
            EXPECT_EQ(dumped.find("MAIL FROM"), std::string::npos);
            EXPECT_EQ(dumped.find("RCPT TO"), std::string::npos);
        }
        // The blind copy never reaches the message itself.
        EXPECT_EQ(dumped.find("eve@example.net", dumped.find("DATA\r\n")), std::string::npos);
        EXPECT_FALSE(session.IsConnected());
    }
}

TEST_F(Dump, ABodyLineOfOneDotIsWrittenDoubled)
{
    CMimeMessage message;
    Compose(message, u"first\r\n.\r\nlast");
    std::string path = dir.File("dot.eml");
    CSmtpSession session;
    ASSERT_TRUE(DumpMessage(Utf16(path).c_str(), message, nullptr, nullptr, 0));
    std::string dumped = TempDir::Read(path);
    const std::string end = "\r\n\r\nfirst\r\n..\r\nlast";
    ASSERT_GE(dumped.size(), end.size());
    EXPECT_EQ(dumped.substr(dumped.size() - end.size()), end);
}

// The file is created anew: a shorter dump over a longer file keeps none of its bytes.
TEST_F(Dump, AnOlderLargerFileLeavesNoTrace)
{
    std::string path = dir.Write("old.eml", std::string(100000, 'Z'));
    CMimeMessage message;
    Compose(message);
    CSmtpSession session;
    ASSERT_TRUE(DumpMessage(Utf16(path).c_str(), message, nullptr, nullptr, 0));
    std::string dumped = TempDir::Read(path);
    EXPECT_EQ(MaskMessage(dumped), "DATA\r\n" + Masked(message));
    EXPECT_EQ(dumped.find('Z'), std::string::npos);
}

TEST_F(Dump, AFileThatCannotBeCreatedFailsAndLeavesThingsAsTheyWere)
{
    CMimeMessage message;
    Compose(message);
    CSmtpSession session;

    std::string missing = dir.File("no such folder");
    EXPECT_FALSE(DumpMessage(Utf16(missing + "/dump.eml").c_str(), message, nullptr, nullptr, 0));
    EXPECT_FALSE(Exists(missing));

    // Held open by another, with or without read sharing, the file is not
    // opened, and keeps what it held.
    std::string path = dir.File("held.eml");
    ASSERT_TRUE(DumpMessage(Utf16(path).c_str(), message, nullptr, nullptr, 0));
    std::string first = TempDir::Read(path);
    for (FileShare share : {FileShare::None, FileShare::Read}) {
        SCOPED_TRACE(share == FileShare::None ? "no sharing" : "read sharing");
        IoHandle holder = OpenFileForReading(Utf16(path).c_str(), share);
        ASSERT_NE(holder, kInvalidIoHandle);
        EXPECT_FALSE(DumpMessage(Utf16(path).c_str(), message, nullptr, nullptr, 0));
        CloseFile(holder);
        EXPECT_EQ(TempDir::Read(path), first);
    }
}

// A dump that fails after the file was created leaves what it wrote before the failure.
TEST_F(Dump, AFailurePartWayLeavesWhatWasWritten)
{
    const std::u16string tooLongSender = std::u16string(243, u's') + u"@example.com"; // 255 bytes
    const std::u16string tooLong = Utf16("a@x," + std::string(243, 'l') + "@example.com,b@x");
    struct Case {
        const char* what;
        const char16_t* recipients;
        const char16_t* sender;
        uint32_t flags;
        std::string file;
    };
    const Case cases[] = {
        {"a sender override of 255 bytes", nullptr, tooLongSender.c_str(), 0, ""},
        {"a sender override with CR LF", nullptr, u"s@x\r\nRCPT TO:<e@x>", 0, ""},
        {"a sender override that adds parameters", nullptr, u"a@example.com> SIZE=1 BODY=8BITMIME AUTH=<x@y", 0, ""},
        {"recipients with a bare LF", u"a@x\nb@x", u"s@x", 0, "MAIL FROM:<s@x>\r\n"},
        {"recipients with a tab inside an address", u"a@x\tNOTIFY=SUCCESS", u"s@x", 0, "MAIL FROM:<s@x>\r\n"},
        // The whole list is checked before its first line is written.
        {"an address of 255 bytes", tooLong.c_str(), nullptr, DumpSender, "MAIL FROM:<alice@example.com>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        std::string path = dir.File("partial.eml");
        CSmtpSession session;
        EXPECT_FALSE(DumpMessage(Utf16(path).c_str(), message, c.recipients, c.sender, c.flags));
        EXPECT_TRUE(Exists(path));
        EXPECT_EQ(TempDir::Read(path), c.file);
    }

    std::string path;
    CSmtpSession session;
    // An attachment that has gone by the time of writing: the message is cut off there.
    CMimeMessage withAttachment;
    Compose(withAttachment);
    std::string attachment = dir.Write("gone.pdf", "pdf");
    ASSERT_TRUE(withAttachment.AddFileAttachment(Utf16(attachment).c_str(), u"application/pdf", EncodingScheme::Base64,
                                                 kLatin1));
    ASSERT_EQ(std::remove(attachment.c_str()), 0);
    path = dir.File("cut.eml");
    EXPECT_FALSE(DumpMessage(Utf16(path).c_str(), withAttachment, nullptr, nullptr, 0));
    std::string dumped = TempDir::Read(path);
    EXPECT_EQ(dumped.compare(0, 12, "DATA\r\nDate: "), 0);
    EXPECT_EQ(dumped.find("gone.pdf"), std::string::npos);
}

// The dump opens its own file with its own record: the connection goes on as
// before, no byte of the dump reaches the server, and the kept reply stays.
TEST_F(Dump, TheSessionsConnectionAndReplyAreUntouched)
{
    const std::string helo = "HELO " + ExpectedHeloName() + "\r\n";
    ScriptedPeer peer;
    peer.Send("220 welcome\r\n").Expect(helo).Send("250 hi\r\n").Expect("QUIT\r\n").Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, 5000));
        session.Outcome().RecordReply("550 kept from before\r\n");
        IoHandle socket = session.Socket();
        CMimeMessage message;
        Compose(message);
        std::string path = dir.File("connected.eml");
        ASSERT_TRUE(DumpMessage(Utf16(path).c_str(), message, u"x@y", nullptr, DumpSender | DumpRecipients));
        const std::string lines = "MAIL FROM:<alice@example.com>\r\nRCPT TO:<x@y>\r\nDATA\r\n";
        EXPECT_EQ(TempDir::Read(path).compare(0, lines.size(), lines), 0);
        EXPECT_FALSE(DumpMessage(Utf16(dir.File("missing/x.eml")).c_str(), message, nullptr, nullptr, 0));
        EXPECT_TRUE(session.IsConnected());
        EXPECT_EQ(session.Socket(), socket);
        EXPECT_EQ(session.Outcome().replyCode, 550);
        EXPECT_EQ(std::string(session.Outcome().replyText), "550 kept from before\r\n");
        EXPECT_TRUE(session.Disconnect());
    }
    EXPECT_EQ(peer.Received(), helo + "QUIT\r\n");
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

} // namespace
