// The EHLO reply as servers write it (RFC 5321 4.1.1.1 and the extensions'
// keywords), and the 8BITMIME decision of MAIL FROM.
#include "smtp/server_capabilities.h"

#include <gtest/gtest.h>

namespace {

struct EhloCase {
    const char* what;
    const char* reply;
    bool startTls;
    bool eightBitMime;
    const char* auth; // AuthList()
};

TEST(EhloReply, Capabilities)
{
    const EhloCase cases[] = {
        {"a one-line reply has no keywords", "250 mail.example.com\r\n", false, false, "none"},
        {"the greeting line is no keyword", "250-STARTTLS\r\n250 SIZE 1000\r\n", false, false, "none"},
        {"a submission server",
         "250-mail.example.com Hello\r\n250-PIPELINING\r\n250-SIZE 35882577\r\n250-8BITMIME\r\n250-STARTTLS\r\n"
         "250-ENHANCEDSTATUSCODES\r\n250 SMTPUTF8\r\n",
         true, true, "none"},
        {"after STARTTLS: AUTH, no STARTTLS",
         "250-mail.example.com\r\n250-AUTH LOGIN PLAIN XOAUTH2 PLAIN-CLIENTTOKEN OAUTHBEARER XOAUTH\r\n250 8BITMIME\r\n",
         false, true, "LOGIN PLAIN XOAUTH2 PLAIN-CLIENTTOKEN OAUTHBEARER XOAUTH"},
        {"keywords and mechanisms in any case", "250-x\r\n250-starttls\r\n250-8bitmime\r\n250 auth plain Login\r\n",
         true, true, "PLAIN LOGIN"},
        {"the old AUTH= form beside AUTH, each mechanism once",
         "250-x\r\n250-AUTH=LOGIN PLAIN\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n", false, false, "LOGIN PLAIN CRAM-MD5"},
        {"bare LF line ends and tabs", "250-x\n250-AUTH\tPLAIN\n250 STARTTLS\n", true, false, "PLAIN"},
        {"no line end after the last line", "250-x\r\n250 STARTTLS", true, false, "none"},
        {"a keyword only counts whole", "250-x\r\n250-STARTTLSX\r\n250-X8BITMIME\r\n250 AUTHX PLAIN\r\n", false, false,
         "none"},
        {"AUTH with no mechanism", "250-x\r\n250 AUTH\r\n", false, false, "none"},
    };
    for (const EhloCase& c : cases) {
        ServerCapabilities capabilities = ParseEhloReply(c.reply);
        EXPECT_EQ(capabilities.startTls, c.startTls) << c.what;
        EXPECT_EQ(capabilities.eightBitMime, c.eightBitMime) << c.what;
        EXPECT_EQ(capabilities.AuthList(), c.auth) << c.what;
    }
}

TEST(EhloReply, PipeliningAndChunking)
{
    struct Case {
        const char* what;
        const char* reply;
        bool pipelining;
        bool chunking;
    };
    const Case cases[] = {
        {"neither", "250-mail.example.com\r\n250 8BITMIME\r\n", false, false},
        {"a relay of today", "250-x\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250-CHUNKING\r\n250 SMTPUTF8\r\n", true,
         true},
        {"in any case", "250-x\r\n250-pipelining\r\n250 Chunking\r\n", true, true},
        {"on the greeting line they count not", "250 PIPELINING CHUNKING\r\n", false, false},
        {"only whole keywords", "250-x\r\n250-PIPELININGX\r\n250 XCHUNKING\r\n", false, false},
    };
    for (const Case& c : cases) {
        ServerCapabilities capabilities = ParseEhloReply(c.reply);
        EXPECT_EQ(capabilities.pipelining, c.pipelining) << c.what;
        EXPECT_EQ(capabilities.chunking, c.chunking) << c.what;
    }
}

TEST(EhloReply, OffersAuthIgnoresCase)
{
    ServerCapabilities capabilities = ParseEhloReply("250-x\r\n250 AUTH xoauth2 plain\r\n");
    EXPECT_TRUE(capabilities.OffersAuth("XOAUTH2"));
    EXPECT_TRUE(capabilities.OffersAuth("Plain"));
    EXPECT_FALSE(capabilities.OffersAuth("LOGIN"));
    EXPECT_FALSE(capabilities.OffersAuth("PLAI"));
}

TEST(EightBitBody, OnlyWithEhloTheOfferAndEightBitBytes)
{
    ServerCapabilities offers = ParseEhloReply("250-x\r\n250 8BITMIME\r\n");
    ServerCapabilities silent = ParseEhloReply("250-x\r\n250 SIZE\r\n");
    EXPECT_TRUE(WantsEightBitBody(true, offers, true));
    EXPECT_FALSE(WantsEightBitBody(true, offers, false));
    EXPECT_FALSE(WantsEightBitBody(true, silent, true));
    EXPECT_FALSE(WantsEightBitBody(false, offers, true)); // HELO: no extension at all
}

} // namespace
