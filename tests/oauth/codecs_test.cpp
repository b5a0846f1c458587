// The encodings of a token request, against the figures of their RFCs:
// base64url (RFC 4648 10 and RFC 7515 A.1), SHA-256 (FIPS 180-2 B.1), HMAC
// (RFC 4231 4.3), the form encoding (the URL standard's
// application/x-www-form-urlencoded serializer), the token URL, and DER.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oauth/base64_text.h"
#include "oauth/der_reader.h"
#include "oauth/form_body.h"
#include "oauth/https_url.h"
#include "platform/crypto.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 15]);
    }
    return text;
}

TEST(Base64Url, TheVectorsOfRfc4648WithoutPadding)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},           {"f", "Zg"},          {"fo", "Zm8"},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        std::string out;
        AppendBase64Url(c.bytes, std::strlen(c.bytes), out);
        EXPECT_EQ(out, c.text) << c.bytes;
    }
    // 0xFB 0xFF is "+/8=" in the standard alphabet.
    std::string out;
    AppendBase64Url("\xFB\xFF", 2, out);
    EXPECT_EQ(out, "-_8");
    // RFC 7515 A.1: the JOSE header with its CR LF.
    std::string header;
    AppendBase64Url(std::string("{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}"), header);
    EXPECT_EQ(header, "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9");
}

TEST(Base64Decode, PemBodiesAndWhatIsRefused)
{
    const struct {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"Zm9vYmFy", true, "foobar"}, {"Zm9v\r\nYmE=\n", true, "fooba"},
        {"Zm9vYg==", true, "foob"},   {"Zm9vYg", true, "foob"}, // padding is optional at the end
        {" Z m 9 v ", true, "foo"},   {"Zm9vY", false, ""},     // a group of one digit holds no byte
        {"Zm=9v", false, ""},                                   // a digit after padding
        {"Zm9vYg=", false, ""},                                 // padding that does not fill the group
        {"Zm9v-_", false, ""},                                  // the URL alphabet is not PEM's
        {"Zm9v*", false, ""},
    };
    for (const auto& c : cases) {
        std::string out = "kept";
        EXPECT_EQ(DecodeBase64(c.text, std::strlen(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, std::string("kept") + c.bytes) << c.text;
    }
}

TEST(Digests, Sha256AndHmacOfTheirStandards)
{
    uint8_t digest[kSha256Size];
    ASSERT_TRUE(Sha256("abc", 3, digest));
    EXPECT_EQ(Hex(digest, sizeof digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256("", 0, digest));
    EXPECT_EQ(Hex(digest, sizeof digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const char data[] = "what do ya want for nothing?";
    ASSERT_TRUE(HmacSha256("Jefe", 4, data, std::strlen(data), digest));
    EXPECT_EQ(Hex(digest, sizeof digest), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(RandomBytes, TwoDrawsDiffer)
{
    uint8_t first[32] = {}, second[32] = {};
    ASSERT_TRUE(RandomBytes(first, sizeof first));
    ASSERT_TRUE(RandomBytes(second, sizeof second));
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
}

TEST(FormBody, EncodesAsTheFormSerializerDoes)
{
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"abcXYZ019*-._", "abcXYZ019*-._"},
        {"a b", "a+b"},
        {"a+b&c=d/e", "a%2Bb%26c%3Dd%2Fe"},
        {"~!'()", "%7E%21%27%28%29"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"https://outlook.office365.com/.default", "https%3A%2F%2Foutlook.office365.com%2F.default"},
        {"", ""},
    };
    for (const auto& c : cases) {
        FormBody form(64);
        form.Add("v", c.value);
        EXPECT_EQ(form.Text().Text(), std::string("v=") + c.encoded) << c.value;
    }
    FormBody form(64);
    form.Add("grant_type", "client_credentials");
    form.Add("scope", "a b");
    EXPECT_EQ(form.Text().Text(), "grant_type=client_credentials&scope=a+b");
}

TEST(FormBody, GrowsWithinTheRoomReservedForTheWorstCase)
{
    // Every byte encoded as %XX: the block must not move, or the old one would go uncleared.
    FormBody form(200);
    const char* block = form.Text().Data();
    form.Add("client_secret", std::string(180, '/'));
    EXPECT_EQ(form.Text().Data(), block);
}

TEST(HttpsUrl, TakesTheTokenEndpointsApart)
{
    const struct {
        const char* text;
        UrlProblem problem;
        const char* host;
        uint16_t port;
        const char* path;
        const char* authority;
    } cases[] = {
        {"https://login.microsoftonline.com/contoso/oauth2/v2.0/token", UrlProblem::kNone, "login.microsoftonline.com",
         443, "/contoso/oauth2/v2.0/token", "login.microsoftonline.com"},
        {"https://oauth2.googleapis.com/token", UrlProblem::kNone, "oauth2.googleapis.com", 443, "/token",
         "oauth2.googleapis.com"},
        {"HTTPS://localhost:8443", UrlProblem::kNone, "localhost", 8443, "/", "localhost:8443"},
        {"https://127.0.0.1:443/t?x=1", UrlProblem::kNone, "127.0.0.1", 443, "/t?x=1", "127.0.0.1"},
        {"https://h?x=1", UrlProblem::kNone, "h", 443, "/?x=1", "h"},
        {"https://[::1]:9443/token", UrlProblem::kNone, "::1", 9443, "/token", "[::1]:9443"},
        {"http://localhost/token", UrlProblem::kNotHttps, "", 443, "/", ""},
        {"ftp://localhost/token", UrlProblem::kNotHttps, "", 443, "/", ""},
        {"localhost/token", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https:///token", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://user:secret@localhost/token", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost:0/", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost:65536/", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost:/", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost/token#frag", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost/to ken", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://local_host/", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://[::1/", UrlProblem::kMalformed, "", 443, "/", ""},
        {"https://localhost/\r\nX: y", UrlProblem::kMalformed, "", 443, "/", ""},
    };
    for (const auto& c : cases) {
        HttpsUrl url;
        EXPECT_EQ(ParseHttpsUrl(c.text, url), c.problem) << c.text;
        if (c.problem != UrlProblem::kNone) continue;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
        EXPECT_EQ(url.Authority(), c.authority) << c.text;
    }
}

TEST(DerReader, LengthsInBothFormsAndTheirLimits)
{
    // SEQUENCE { INTEGER 5, OCTET STRING of 200 bytes (long form, 0x81 0xC8) }
    std::string der = "\x30\x81\xCE\x02\x01\x05\x04\x81\xC8" + std::string(200, 'k');
    der::Reader outer(der.data(), der.size());
    der::Element sequence, integer, octets;
    ASSERT_TRUE(outer.Expect(der::kSequence, sequence));
    EXPECT_TRUE(outer.AtEnd());
    der::Reader inner(sequence);
    ASSERT_TRUE(inner.Expect(der::kInteger, integer));
    EXPECT_EQ(integer.length, 1u);
    EXPECT_EQ(integer.value[0], 5);
    ASSERT_TRUE(inner.Expect(der::kOctetString, octets));
    EXPECT_EQ(octets.length, 200u);
    EXPECT_FALSE(inner.Next(octets)) << "at the end";

    const std::string bad[] = {
        std::string("\x04\x05"
                    "abc",
                    5), // runs past the bytes
        std::string("\x04\x81\x05"
                    "abcde",
                    8),                     // a long form for a short length
        std::string("\x04\x82\x00\x90", 4), // a leading zero in the length
        std::string("\x04\x80", 2),         // the indefinite form is no DER
        std::string("\x1F\x01\x00", 3),     // a tag of several bytes
        std::string("\x04", 1),
    };
    for (const std::string& bytes : bad) {
        der::Reader reader(bytes.data(), bytes.size());
        der::Element element;
        EXPECT_FALSE(reader.Next(element));
    }
}

} // namespace
