// The parameter intake: what reaches SendMailArgs, and how a bad parameter is
// reported, through calls of the procedure against the stand-in server.
#include "front/intake.h"

#include <functional>

#include <gtest/gtest.h>

#include "front/call_end.h"
#include "front/xp_context.h"
#include "tests/support/ods_call.h"

namespace {

// Runs the intake alone; returns the code it ended the call with, or -1 when it completed.
int Intake(OdsCall& call, SendMailArgs& args)
{
    CXpParameter context(call.Handle());
    try {
        RunIntake(context, args);
        return -1;
    } catch (const CallEnd& end) {
        return end.code;
    }
}

TEST(Intake, DefaultsWithoutParameters)
{
    OdsCall call;
    SendMailArgs args;
    EXPECT_EQ(Intake(call, args), -1);
    EXPECT_EQ(args.from, u"");
    EXPECT_EQ(args.type, u"text/plain");
    EXPECT_EQ(args.server, kDefaultServer);
    EXPECT_EQ(args.codePage, 0);
    EXPECT_EQ(args.timeout, 10000);
    EXPECT_EQ(args.port, 25);
    EXPECT_EQ(args.ping, 0);
}

TEST(Intake, EveryStringParameterReachesItsField)
{
    struct Field {
        const char* name;
        std::u16string SendMailArgs::*field;
    };
    const Field fields[] = {
        {"@from", &SendMailArgs::from},
        {"@from_name", &SendMailArgs::fromName},
        {"@replyto", &SendMailArgs::replyTo},
        {"@to", &SendMailArgs::to},
        {"@cc", &SendMailArgs::cc},
        {"@bcc", &SendMailArgs::bcc},
        {"@priority", &SendMailArgs::priority},
        {"@subject", &SendMailArgs::subject},
        {"@message", &SendMailArgs::message},
        {"@messagefile", &SendMailArgs::messageFile},
        {"@type", &SendMailArgs::type},
        {"@attachment", &SendMailArgs::attachment},
        {"@attachments", &SendMailArgs::attachments},
        {"@server", &SendMailArgs::server},
        {"@dumpmsg", &SendMailArgs::dumpMsg},
        {"@tls", &SendMailArgs::tls},
        {"@tls_cafile", &SendMailArgs::tlsCaFile},
        {"@tls_name", &SendMailArgs::tlsName},
        {"@username", &SendMailArgs::username},
        {"@password", &SendMailArgs::password},
        {"@oauth_token", &SendMailArgs::oauthToken},
    };
    for (const Field& f : fields) {
        OdsCall call;
        call.Text(f.name, "v\xC3\xA9");
        SendMailArgs args;
        EXPECT_EQ(Intake(call, args), -1) << f.name;
        EXPECT_EQ(args.*f.field, u"v\u00E9") << f.name;
    }
}

TEST(Intake, NamesFoldOnlyAsciiLetters)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, "65001");
    call.Text("@TO", "upper").Text("@From_Name", "mixed");
    SendMailArgs args;
    EXPECT_EQ(Intake(call, args), -1);
    EXPECT_EQ(args.to, u"upper");
    EXPECT_EQ(args.fromName, u"mixed");

    // U+017F (long s) folds to "s" under Unicode case rules, but not here.
    OdsCall other;
    other.Property(kOdsPropertyCodePage, "65001");
    other.Text("@\xC5\xBFubject", "x");
    EXPECT_EQ(other.Run(), 1);
    ASSERT_EQ(other.Texts().size(), 1u);
    EXPECT_EQ(other.Texts()[0], "Error: unknown string parameter (1) with name @\xC5\xBFubject specified");
}

TEST(Intake, LaterValueWins)
{
    OdsCall call;
    call.Text("@subject", "first").Text("@SUBJECT", "second").Int("@port", 2525).Int("@port", 587);
    SendMailArgs args;
    EXPECT_EQ(Intake(call, args), -1);
    EXPECT_EQ(args.subject, u"second");
    EXPECT_EQ(args.port, 587);
}

TEST(Intake, IntegerParameters)
{
    OdsCall call;
    call.Int("@codepage", 65001)
        .Int("@timeout", -1)
        .Int("@port", 2525)
        .Int("@ping", 1)
        .Int("@verbose", 9)
        .Int("@quiet", 9);
    call.Null("@timeout", kOdsTypeInt); // NULL reads as 0
    SendMailArgs args;
    EXPECT_EQ(Intake(call, args), -1);
    EXPECT_EQ(args.codePage, 65001);
    EXPECT_EQ(args.timeout, 0);
    EXPECT_EQ(args.port, 2525);
    EXPECT_EQ(args.ping, 1);
    EXPECT_TRUE(args.portGiven);
}

// @results and @partial are flags: 0 or 1, and nothing else is taken for either.
TEST(Intake, FlagsTakeZeroOrOne)
{
    OdsCall absent;
    SendMailArgs defaults;
    EXPECT_EQ(Intake(absent, defaults), -1);
    EXPECT_EQ(defaults.results, 0);
    EXPECT_EQ(defaults.partial, 0);

    OdsCall both;
    both.Int("@RESULTS", 1).Int("@Partial", 1);
    SendMailArgs taken;
    EXPECT_EQ(Intake(both, taken), -1);
    EXPECT_EQ(taken.results, 1);
    EXPECT_EQ(taken.partial, 1);

    struct Case {
        const char* name;
        int32_t value;
    };
    for (const Case& c :
         {Case{"@results", 2}, Case{"@results", -1}, Case{"@partial", 2}, Case{"@Partial", INT32_MIN}}) {
        OdsCall call;
        call.Int(c.name, c.value);
        SendMailArgs refused;
        EXPECT_EQ(Intake(call, refused), 1) << c.name << " " << c.value;
        ASSERT_EQ(call.Texts().size(), 1u);
        EXPECT_EQ(call.Texts()[0], std::string("Error: setting ") + c.name + " parameter");
    }
}

TEST(Intake, PortGivenOnlyWhenStored)
{
    OdsCall without;
    without.Int("@timeout", 5);
    SendMailArgs args;
    EXPECT_EQ(Intake(without, args), -1);
    EXPECT_FALSE(args.portGiven);

    // NULL is a value given: it reads as port 0, never as "use the default".
    OdsCall null;
    null.Null("@PORT", 56);
    SendMailArgs nulled;
    EXPECT_EQ(Intake(null, nulled), -1);
    EXPECT_TRUE(nulled.portGiven);
    EXPECT_EQ(nulled.port, 0);
}

TEST(Intake, NullStringCountsAsNotGiven)
{
    OdsCall call;
    call.Text("@type", "text/html").Null("@type", kOdsTypeNVarChar);
    SendMailArgs args;
    EXPECT_EQ(Intake(call, args), -1);
    EXPECT_EQ(args.type, u"");
}

TEST(Intake, VersionOrHelpEndsTheIntake)
{
    for (const char* stop : {"@version", "@HELP"}) {
        OdsCall call;
        call.Text("@to", "a")
            .Int(stop, 1)
            .Text("@nosuch", "x")
            .Raw("@x", kOdsTypeFloat, {0, 0, 0, 0, 0, 0, 0, 0})
            .Text("@from", "late");
        SendMailArgs args;
        EXPECT_EQ(Intake(call, args), -1) << stop;
        EXPECT_EQ(args.to, u"a");
        EXPECT_EQ(args.from, u"") << "nothing after " << stop << " is read";
        EXPECT_TRUE(call.Messages().empty());
    }
}

TEST(Intake, BigintOutsideTheInt32RangeIsRefused)
{
    auto bigint = [](int64_t v) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return bytes;
    };
    OdsCall inside;
    inside.Raw("@port", kOdsTypeBigInt, bigint(-2147483647 - 1));
    SendMailArgs args;
    EXPECT_EQ(Intake(inside, args), -1);
    EXPECT_EQ(args.port, -2147483647 - 1);

    for (int64_t outside : {int64_t(2147483648LL), int64_t(-2147483649LL), int64_t(1) << 40}) {
        OdsCall call;
        call.Raw("@Port", kOdsTypeBigInt, bigint(outside));
        SendMailArgs refused;
        EXPECT_EQ(Intake(call, refused), 1);
        ASSERT_EQ(call.Texts().size(), 1u);
        EXPECT_EQ(call.Texts()[0], "Error: setting @Port parameter");
        EXPECT_EQ(refused.port, 25);
    }
}

struct RejectCase {
    const char* what;
    std::function<void(OdsCall&)> setUp;
    const char* message;
};

TEST(Intake, BadParametersAreReportedAndEndTheCall)
{
    const std::vector<RejectCase> cases = {
        {"unknown string", [](OdsCall& c) { c.Text("@nosuch", "x"); },
         "Error: unknown string parameter (1) with name @nosuch specified"},
        {"port as text", [](OdsCall& c) { c.Text("@to", "a").Text("@port", "25"); },
         "Error: unknown string parameter (2) with name @port specified"},
        {"subject as a number", [](OdsCall& c) { c.Int("@subject", 5); },
         "Error: unknown integer parameter (1) with name @subject specified"},
        {"float",
         [](OdsCall& c) {
             c.Raw("@x", kOdsTypeFloat, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
         },
         "Error: incorrect parameter type specified for parameter (1) @x"},
        {"datetime under a known name",
         [](OdsCall& c) {
             c.Text("@to", "a").Raw("@timeout", kOdsTypeDateTime, {0, 0, 0, 0, 0, 0, 0, 0});
         },
         "Error: incorrect parameter type specified for parameter (2) @timeout"},
        {"no name", [](OdsCall& c) { c.Text("", "x"); }, "Error: unknown string parameter (1) with name  specified"},
        {"name of 200 characters", [](OdsCall& c) { c.Text("@" + std::string(199, 'n'), "x"); }, nullptr},
    };
    for (const RejectCase& c : cases) {
        OdsCall call;
        c.setUp(call);
        EXPECT_EQ(call.Run(), 1) << c.what;
        auto texts = call.Texts();
        ASSERT_EQ(texts.size(), 1u) << c.what;
        if (c.message) {
            EXPECT_EQ(texts[0], c.message) << c.what;
        } else {
            EXPECT_EQ(texts[0],
                      "Error: unknown string parameter (1) with name @" + std::string(126, 'n') + " specified");
        }
    }
}

TEST(Intake, UnavailableCodePageMakesEveryNameUnknownWithoutAMessage)
{
    OdsCall call;
    call.Text("@to", "a").Property(kOdsPropertyCodePage, nullptr);
    EXPECT_EQ(call.Run(), 1);
    EXPECT_TRUE(call.Messages().empty());
    ASSERT_EQ(call.Dones().size(), 1u);
    EXPECT_EQ(call.Dones()[0].status, 3);
}

} // namespace
