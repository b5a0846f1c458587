// What a reply keeps of the credentials sent: nothing of a secret in any of
// its forms (itself, its Latin-1 bytes, the base64 lines that carried it),
// whole or in a telling piece, nor the start of one where a reply was cut;
// everything else, the reply codes above all, as the server sent it.
#include "smtp/secret_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SecretText Secret(const std::string& text)
{
    SecretText secret(text.size() + 1);
    secret.Text() = text;
    return secret;
}

struct FilterCase {
    const char* label;
    std::string secret;             // UTF-8
    std::vector<std::string> lines; // the base64 lines sent
    std::string reply;
    std::string shown;
};

// RFC 4616 4: tim's PLAIN response for the password tanstaaftanstaaf.
const char kPlainLine[] = "AHRpbQB0YW5zdGFhZnRhbnN0YWFm";

TEST(SecretFilter, RemovesEveryFormOfWhatWasSentAndKeepsTheRest)
{
    const FilterCase cases[] = {
        {"the AUTH line quoted",
         "tanstaaftanstaaf",
         {kPlainLine},
         "535 5.7.8 rejected: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n",
         "535 5.7.8 rejected: AUTH PLAIN ***\r\n"},
        {"the password decoded and echoed",
         "tanstaaftanstaaf",
         {kPlainLine},
         "535 5.7.8 password tanstaaftanstaaf is wrong\r\n",
         "535 5.7.8 password *** is wrong\r\n"},
        {"a piece of the telling length",
         "tanstaaftanstaaf",
         {kPlainLine},
         "535 5.7.8 tanstaaf?\r\n",
         "535 5.7.8 ***?\r\n"},
        {"a shorter piece tells nothing",
         "tanstaaftanstaaf",
         {kPlainLine},
         "535 5.7.8 tansta\r\n",
         "535 5.7.8 tansta\r\n"},
        {"a reply cut inside the line",
         "tanstaaftanstaaf",
         {kPlainLine},
         "535 5.7.8 rejected: AUTH PLAIN AHRp",
         "535 5.7.8 rejected: AUTH PLAIN ***"},
        {"both lines of LOGIN, one mark each",
         "s3cret-Pa55word",
         {"dGlt", "czNjcmV0LVBhNTV3b3Jk"},
         "535 5.7.8 rejected: AUTH LOGIN dGlt czNjcmV0LVBhNTV3b3Jk\r\n",
         "535 5.7.8 rejected: AUTH LOGIN *** ***\r\n"},
        {"forms side by side make one mark",
         "s3cret-Pa55word",
         {"czNjcmV0LVBhNTV3b3Jk"},
         "535 czNjcmV0LVBhNTV3b3Jks3cret-Pa55word\r\n",
         "535 ***\r\n"},
        // The password's Latin-1 bytes, which a reply shown byte for byte would
        // show as the password itself, and its UTF-8 bytes.
        {"the Latin-1 and UTF-8 forms",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         {},
         "535 Gr\xFC\xDF"
         "e or Gr\xC3\xBC\xC3\x9F"
         "e\r\n",
         "535 *** or ***\r\n"},
        // A short secret is removed wherever it stands, but never from a reply code.
        {"a reply code that is the password",
         "235",
         {},
         "235-2.7.0 235\r\n235 2.7.0 ok\r\n",
         "235-2.7.0 ***\r\n235 2.7.0 ok\r\n"},
        {"a reply with no secret",
         "tanstaaftanstaaf",
         {kPlainLine},
         "250 2.0.0 Ok: queued as 4BzTb1\r\n",
         "250 2.0.0 Ok: queued as 4BzTb1\r\n"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.label);
        CSecretFilter filter;
        filter.AddSecret(Secret(c.secret));
        for (const std::string& line : c.lines) filter.AddForm(line.data(), line.size());
        EXPECT_EQ(filter.Censored(c.reply), c.shown);
    }
}

TEST(SecretFilter, CensorsInPlaceWithinTheRoom)
{
    CSecretFilter empty;
    char untouched[] = "535 x\r\n";
    EXPECT_EQ(empty.Censor(untouched, 7, 7), 7u);
    EXPECT_EQ(std::string(untouched), "535 x\r\n");

    // A one-byte secret becomes the longer mark, and the room cuts the end.
    CSecretFilter filter;
    filter.AddSecret(Secret("x"));
    char reply[9] = "535 x\r\n";
    size_t length = filter.Censor(reply, 7, 8);
    EXPECT_EQ(std::string(reply, length), "535 ***\r");
}

} // namespace
