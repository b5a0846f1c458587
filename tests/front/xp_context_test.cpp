// The call context against the stand-in server: what is read from the host,
// and what reaches the client.
#include "front/xp_context.h"

#include <gtest/gtest.h>

#include "front/catalogue.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "tests/support/ods_call.h"

namespace {

struct IntegerCase {
    const char* what;
    uint8_t type;
    std::vector<uint8_t> bytes;
    int64_t expected;
};

TEST(XpParameter, IntegerBytesAreTakenFromTheLowestByteWithoutSignExtension)
{
    const IntegerCase cases[] = {
        {"2-byte -1", 52, {0xFF, 0xFF}, 65535},
        {"1-byte 200", 48, {200}, 200},
        {"4-byte -1", 56, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"4-byte 25", 56, {25, 0, 0, 0}, 25},
        {"intn of 2 bytes", 38, {0x34, 0x12}, 0x1234},
        {"8-byte 2^40", 127, {0, 0, 0, 0, 0, 1, 0, 0}, int64_t(1) << 40},
        {"8-byte -5", 127, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -5},
    };
    for (const IntegerCase& c : cases) {
        OdsCall call;
        call.Raw("@port", c.type, c.bytes);
        CXpParameter context(call.Handle());
        int64_t value = 0;
        EXPECT_TRUE(context.IsIntegerParam(1)) << c.what;
        EXPECT_TRUE(context.GetIntegerParam(1, value)) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

TEST(XpParameter, KindsOfTypeCodes)
{
    struct KindCase {
        uint8_t type;
        bool isString;
        bool isInteger;
    };
    // The server's own numbers, not the library's names of them: the table
    // checks those names too.
    const KindCase cases[] = {
        {39, true, false},  {47, true, false},  {167, true, false}, {175, true, false}, {231, true, false},
        {239, true, false}, {38, false, true},  {48, false, true},  {52, false, true},  {56, false, true},
        {127, false, true}, {50, false, false}, {60, false, false}, {61, false, false}, {62, false, false},
        {35, false, false}, {99, false, false}, {0, false, false},
    };
    for (const KindCase& c : cases) {
        OdsCall call;
        call.Raw("@x", c.type, {1, 0, 0, 0});
        CXpParameter context(call.Handle());
        EXPECT_EQ(context.IsStringParam(1), c.isString) << int(c.type);
        EXPECT_EQ(context.IsIntegerParam(1), c.isInteger) << int(c.type);
    }
    OdsCall empty;
    CXpParameter context(empty.Handle());
    EXPECT_FALSE(context.IsStringParam(1)); // no such position: the host call fails
    EXPECT_FALSE(context.IsIntegerParam(1));
}

TEST(XpParameter, EightBitValuesUseTheAnsiCodePageAndNamesTheSessionCodePage)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, "1251");
    // In 1251, 0xF2 0xEE is "то"; the value byte 0xE9 is "é" in the ANSI code page 1252.
    odshost_add_param(call.Handle(), "@\xF2\xEE", kOdsTypeVarChar, "caf\xE9", 4, 0);
    CXpParameter context(call.Handle());
    char16_t name[kParamNameCapacity] = {};
    ASSERT_TRUE(context.GetParamName(1, name));
    EXPECT_EQ(std::u16string(name), u"@\u0442\u043E");
    std::u16string value;
    ASSERT_TRUE(context.GetStringParam(1, value));
    EXPECT_EQ(value, u"caf\u00E9");
}

TEST(XpParameter, StringValuesAreTakenWholeUpToTheirFirstZero)
{
    for (size_t length : {size_t(0), size_t(1), size_t(7999), size_t(8000), size_t(8001), size_t(20000)}) {
        OdsCall call;
        std::u16string text(length, u'x');
        call.Raw("@message", kOdsTypeNVarChar, Utf16Bytes(text));
        CXpParameter context(call.Handle());
        std::u16string value;
        EXPECT_TRUE(context.GetStringParam(1, value));
        EXPECT_EQ(value.size(), length);
    }
    OdsCall call;
    call.Raw("@message", kOdsTypeNVarChar, Utf16Bytes(std::u16string(u"ab\0cd", 5)));
    call.Raw("@message", kOdsTypeVarChar, {'a', 'b', 0, 'c'});
    call.Raw("@message", kOdsTypeNVarChar, {0x41, 0x00, 0x42}); // an odd byte count: the half unit is dropped
    CXpParameter context(call.Handle());
    std::u16string value;
    context.GetStringParam(1, value);
    EXPECT_EQ(value, u"ab");
    context.GetStringParam(2, value);
    EXPECT_EQ(value, u"ab");
    context.GetStringParam(3, value);
    EXPECT_EQ(value, u"A");
}

TEST(XpParameter, NullStringReadsEmpty)
{
    OdsCall call;
    call.Null("@subject", kOdsTypeNVarChar).Null("@subject", kOdsTypeVarChar);
    CXpParameter context(call.Handle());
    std::u16string value = u"old";
    context.GetStringParam(1, value);
    EXPECT_EQ(value, u"");
    value = u"old";
    context.GetStringParam(2, value);
    EXPECT_EQ(value, u"");
}

TEST(XpParameter, NameNeedsTheCodePageProperty)
{
    OdsCall call;
    call.Text("@to", "a").Property(kOdsPropertyCodePage, nullptr);
    CXpParameter context(call.Handle());
    char16_t name[kParamNameCapacity] = {u'k', u'e', u'e', u'p', 0};
    EXPECT_FALSE(context.GetParamName(1, name));
    EXPECT_EQ(std::u16string(name), u"keep");
}

TEST(XpParameter, LongNamesAreCutAt127)
{
    OdsCall call;
    std::string longName = "@" + std::string(200, 'n');
    call.Text(longName, "v");
    CXpParameter context(call.Handle());
    char16_t name[kParamNameCapacity] = {};
    EXPECT_FALSE(context.GetParamName(1, name));
    EXPECT_EQ(std::u16string(name).size(), 127u);
    EXPECT_EQ(name[0], u'@');
}

TEST(XpParameter, CatalogueMessagesGoOutWithNumberZeroInTheSessionCodePage)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, "65001");
    CXpParameter context(call.Handle());
    context.ReportMessage(kMsgFileDoesNotExist, {u"@attachment", u"C:\\d\u00E9j\u00E0.txt"});
    context.ReportMessage(kMsgMessageFileTooLarge, {u"f.txt", 65536});
    context.ReportMessage(108); // not in the catalogue: nothing is sent
    auto messages = call.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Error:  @attachment file \"C:\\d\xC3\xA9j\xC3\xA0.txt\" does not exist");
    EXPECT_EQ(messages[1].text,
              "Error: @messagefile \"f.txt\" file size is larger then allowed max size of 65536 bytes");
    for (const auto& m : messages) {
        EXPECT_EQ(m.type, 2);
        EXPECT_EQ(m.number, 0);
        EXPECT_EQ(m.severity, 0);
        EXPECT_EQ(m.state, 0);
    }
}

TEST(XpParameter, CharactersTheSessionCodePageLacksBecomeItsDefaultCharacter)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, "1252");
    CXpParameter context(call.Handle());
    context.ReportMessage(kMsgConnectFailed, {u"\u0441\u0435\u0440\u0432\u0435\u0440"});
    ASSERT_EQ(call.Texts().size(), 1u);
    EXPECT_EQ(call.Texts()[0], "Error: connecting to server ??????");
}

TEST(XpParameter, ASessionCodePageThatConvertsNothingFallsBackToTheAnsiCodePage)
{
    // No converter for 99999, none that makes bytes for UTF-16's 1200, and -1 is no code page at all.
    for (const char* codePage : {"99999", "1200", "-1"}) {
        SCOPED_TRACE(codePage);
        OdsCall call;
        call.Property(kOdsPropertyCodePage, codePage);
        CXpParameter context(call.Handle());
        context.ReportMessage(kMsgFileDoesNotExist, {u"@attachment", u"C:\\d\u00E9j\u00E0.txt"});
        ASSERT_EQ(call.Texts().size(), 1u);
        EXPECT_EQ(call.Texts()[0],
                  NarrowText(kCodePageAnsi, u"Error:  @attachment file \"C:\\d\u00E9j\u00E0.txt\" does not exist"));
        EXPECT_EQ(call.Texts()[0],
                  "Error:  @attachment file \"C:\\d\xE9j\xE0.txt\" does not exist"); // ANSI is 1252 here
    }
}

TEST(XpParameter, WithoutTheCodePagePropertyOnlyTheCompletionStatusIsSent)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, nullptr);
    CXpParameter context(call.Handle());
    context.ReportMessage(kMsgUnspecifiedError);
    EXPECT_TRUE(call.Messages().empty());
    ASSERT_EQ(call.Dones().size(), 1u);
    EXPECT_EQ(call.Dones()[0].status, 3);
    EXPECT_EQ(call.Dones()[0].info, 0);
    EXPECT_EQ(call.Dones()[0].count, 0);
}

// The last report of a call whose ordinary report failed goes out as an
// ordinary one would: the same message in the session's code page, the ANSI
// one when that converts nothing, only the completion status without one.
TEST(XpParameter, TheReportInPlaceGoesOutAsTheOrdinaryReport)
{
    struct Case {
        const char* codePage;
        bool messageSent;
    };
    const Case cases[] = {{"65001", true}, {"1252", true}, {"1200", true}, {"99999", true}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage ? c.codePage : "no code page");
        OdsCall call;
        call.Property(kOdsPropertyCodePage, c.codePage);
        CXpParameter context(call.Handle());
        EXPECT_TRUE(context.ReportMessageInPlace(kMsgUnspecifiedError));
        auto messages = call.Messages();
        if (!c.messageSent) {
            EXPECT_TRUE(messages.empty());
            ASSERT_EQ(call.Dones().size(), 1u);
            EXPECT_EQ(call.Dones()[0].status, 3);
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Error: unspecified error occurred");
        EXPECT_EQ(messages[0].type, 2);
        EXPECT_EQ(messages[0].number, 0);
        EXPECT_EQ(messages[0].severity, 0);
        EXPECT_EQ(messages[0].state, 0);
        EXPECT_TRUE(call.Dones().empty());
    }

    OdsCall call;
    CXpParameter context(call.Handle());
    EXPECT_FALSE(context.ReportMessageInPlace(108)); // not in the catalogue
    EXPECT_TRUE(call.Messages().empty());
}

TEST(XpParameter, ReportErrorSendsTheSystemTextUnderTheCode)
{
    OdsCall call;
    CXpParameter context(call.Handle());
    SetLastErrorCode(0);
    context.ReportError(0); // nothing went wrong: nothing is sent
    EXPECT_TRUE(call.Messages().empty());

    context.ReportError(2);
    context.ReportError(0x8007000Eu);
    SetLastErrorCode(5);
    context.ReportError(0);
    context.ReportError(0x20001234u); // a code without a text still goes out, with an empty text
    auto messages = call.Messages();
    ASSERT_EQ(messages.size(), 4u);
    // The texts are the system's own (Wine words some of them differently from Windows).
    std::u16string systemText;
    ASSERT_TRUE(SystemMessageText(2, systemText));
    EXPECT_EQ(messages[0].number, 2);
    EXPECT_EQ(messages[0].text, NarrowText(1252, systemText));
    EXPECT_FALSE(messages[0].text.empty());
    EXPECT_EQ(messages[1].number, static_cast<int32_t>(0x8007000Eu));
    EXPECT_FALSE(messages[1].text.empty());
    EXPECT_EQ(messages[2].number, 5);
    EXPECT_FALSE(messages[2].text.empty());
    EXPECT_EQ(messages[3].number, 0x20001234);
    EXPECT_EQ(messages[3].text, "");
}

TEST(XpProperty, OnlyTheExactTextTrueMakesASysadmin)
{
    struct SysadminCase {
        const char* text;
        bool expected;
    };
    const SysadminCase cases[] = {
        {"TRUE", true},   {"true", false}, {"TRUE ", false}, {" TRUE", false},
        {"FALSE", false}, {"", false},     {nullptr, false},
    };
    for (const SysadminCase& c : cases) {
        OdsCall call;
        call.Property(kOdsPropertySysAdmin, c.text);
        CXpProperty properties(call.Handle());
        EXPECT_EQ(properties.IsSysAdmin(), c.expected) << (c.text ? c.text : "(unavailable)");
    }
}

TEST(XpContext, CodePageTextIsReadLikeAtol)
{
    EXPECT_EQ(ParseDecimalLikeAtol("1252"), 1252);
    EXPECT_EQ(ParseDecimalLikeAtol("  \t65001xyz"), 65001);
    EXPECT_EQ(ParseDecimalLikeAtol("+932"), 932);
    EXPECT_EQ(ParseDecimalLikeAtol("-1"), -1);
    EXPECT_EQ(ParseDecimalLikeAtol("abc"), 0);
    EXPECT_EQ(ParseDecimalLikeAtol(""), 0);
}

} // namespace
