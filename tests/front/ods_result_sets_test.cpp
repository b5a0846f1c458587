// The stand-in's result-set operations: what a correct sequence leaves for the
// host, and a deliberately wrong call for each thing the server refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "front/ods.h"
#include "tests/support/ods_call.h"

namespace {

char* Name(const char* text) { return const_cast<char*>(text); }

int DescribeVarChar(SRV_PROC* call, int number, int32_t length)
{
    return srv_describe(call, number, Name("text"), kOdsNullTerminated, kOdsTypeBigVarChar, length, kOdsTypeBigVarChar,
                        0, nullptr);
}

TEST(StandInResultSet, KeepsColumnsRowsAndNullsAsSent)
{
    OdsCall call;
    SRV_PROC* h = call.Handle();
    char text[] = "abc";
    int32_t number = -2;
    uint8_t wide[] = {'h', 0, 0xE9, 0};
    ASSERT_EQ(srv_describe(h, 1, Name("t"), 1, kOdsTypeBigVarChar, 10, kOdsTypeBigVarChar, 3, text), 1);
    // A name of the length given, not up to its terminator.
    ASSERT_EQ(srv_describe(h, 2, Name("nx"), 1, kOdsTypeIntN, 4, kOdsTypeIntN, 4, &number), 2);
    ASSERT_EQ(srv_describe(h, 3, Name("fixed"), kOdsNullTerminated, kOdsTypeInt, 0, kOdsTypeInt, 0, &number), 3);
    ASSERT_EQ(srv_describe(h, 4, nullptr, 0, kOdsTypeNVarChar, 8, kOdsTypeNVarChar, 4, wide), 4);
    ASSERT_EQ(srv_sendrow(h), kOdsSucceed);
    // The second row: NULL text and NULL integer, the fixed integer as it stands.
    ASSERT_EQ(srv_setcollen(h, 1, 0), kOdsSucceed);
    ASSERT_EQ(srv_setcollen(h, 2, 0), kOdsSucceed);
    ASSERT_EQ(srv_setcollen(h, 4, 2), kOdsSucceed);
    ASSERT_EQ(srv_sendrow(h), kOdsSucceed);
    ASSERT_EQ(srv_senddone(h, kOdsDoneCount | kOdsDoneMore, 0, 2), 1);
    EXPECT_EQ(call.Refusals(), 0);

    std::vector<ReceivedResultSet> sets = call.ResultSets();
    ASSERT_EQ(sets.size(), 1u);
    const ReceivedResultSet& set = sets[0];
    ASSERT_EQ(set.columns.size(), 4u);
    EXPECT_EQ(set.columns[0].name, "t");
    EXPECT_EQ(set.columns[1].name, "n");
    EXPECT_EQ(set.columns[2].name, "fixed");
    EXPECT_EQ(set.columns[3].name, "");
    EXPECT_EQ(set.columns[0].maxLength, 10);
    EXPECT_EQ(set.columns[2].maxLength, 4);
    EXPECT_EQ(set.columns[3].type, kOdsTypeNVarChar);
    ASSERT_EQ(set.rows.size(), 2u);
    EXPECT_EQ(set.rows[0][0].bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(set.rows[0][1].bytes, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(set.rows[0][3].bytes, (std::vector<uint8_t>{'h', 0, 0xE9, 0}));
    EXPECT_TRUE(set.rows[1][0].isNull);
    EXPECT_TRUE(set.rows[1][1].isNull);
    EXPECT_FALSE(set.rows[1][2].isNull);
    EXPECT_EQ(set.rows[1][3].bytes, (std::vector<uint8_t>{'h', 0}));
    EXPECT_TRUE(set.info.closed);
    EXPECT_EQ(set.info.done.status, kOdsDoneCount | kOdsDoneMore);
    EXPECT_EQ(set.info.done.count, 2);
}

TEST(StandInResultSet, AfterACompletionTheNextDescriptionBeginsANewSet)
{
    OdsCall call;
    SRV_PROC* h = call.Handle();
    char text[] = "x";
    ASSERT_EQ(srv_describe(h, 1, Name("a"), 1, kOdsTypeBigVarChar, 1, kOdsTypeBigVarChar, 1, text), 1);
    ASSERT_EQ(srv_sendrow(h), kOdsSucceed);
    ASSERT_EQ(srv_senddone(h, kOdsDoneCount | kOdsDoneMore, 0, 1), 1);
    ASSERT_EQ(srv_describe(h, 1, Name("b"), 1, kOdsTypeBigVarChar, 1, kOdsTypeBigVarChar, 1, text), 1);
    std::vector<ReceivedResultSet> sets = call.ResultSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].columns[0].name, "a");
    EXPECT_EQ(sets[1].columns[0].name, "b");
    EXPECT_FALSE(sets[1].info.closed);
}

struct Refusal {
    const char* what;
    // Correct calls first, then the wrong one, whose result is returned.
    std::function<int(SRV_PROC*)> wrongCall;
    const char* reason; // a part of the stand-in's reason
};

TEST(StandInResultSet, RefusesWhatTheServerRefuses)
{
    static char three[] = "abc";
    static uint8_t odd[] = {'a', 0, 'b'};
    static int32_t number = 7;
    const Refusal cases[] = {
        {"a column described after the first row",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             srv_setcollen(h, 1, 3);
             srv_setcoldata(h, 1, three);
             srv_sendrow(h);
             return DescribeVarChar(h, 2, 3);
         },
         "after the first row"},
        {"a column described out of order", [](SRV_PROC* h) { return DescribeVarChar(h, 2, 3); }, "column 1 is next"},
        {"the same column described twice",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             return DescribeVarChar(h, 1, 3);
         },
         "column 2 is next"},
        {"a length for a column never described",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             return srv_setcollen(h, 2, 1);
         },
         "never described"},
        {"data for a column never described",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             return srv_setcoldata(h, 2, three);
         },
         "never described"},
        {"data before any column", [](SRV_PROC* h) { return srv_setcoldata(h, 1, three); }, "never described"},
        {"column number 0",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             return srv_setcollen(h, 0, 1);
         },
         "out of range"},
        {"a negative column number",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 3);
             return srv_setcoldata(h, -1, three);
         },
         "out of range"},
        {"data longer than its described length",
         [](SRV_PROC* h) {
             DescribeVarChar(h, 1, 2);
             srv_setcollen(h, 1, 3);
             srv_setcoldata(h, 1, three);
             return srv_sendrow(h);
         },
         "more than the 2 described"},
        {"UTF-16 data that ends inside a character",
         [](SRV_PROC* h) {
             srv_describe(h, 1, Name("w"), 1, kOdsTypeNVarChar, 4, kOdsTypeNVarChar, 3, odd);
             return srv_sendrow(h);
         },
         "inside a character"},
        {"text described as the source of an integer column",
         [](SRV_PROC* h) { return srv_describe(h, 1, Name("n"), 1, kOdsTypeInt, 4, kOdsTypeBigVarChar, 3, three); },
         "from type 167"},
        {"a length set on a fixed-length integer",
         [](SRV_PROC* h) {
             srv_describe(h, 1, Name("n"), 1, kOdsTypeInt, 4, kOdsTypeInt, 4, &number);
             return srv_setcollen(h, 1, 0);
         },
         "fixed length"},
        {"a fixed-length integer without data",
         [](SRV_PROC* h) {
             srv_describe(h, 1, Name("n"), 1, kOdsTypeInt, 4, kOdsTypeInt, 4, nullptr);
             return srv_sendrow(h);
         },
         "no data"},
        {"a nullable integer of three bytes",
         [](SRV_PROC* h) { return srv_describe(h, 1, Name("n"), 1, kOdsTypeIntN, 3, kOdsTypeIntN, 0, nullptr); },
         "with length 3"},
        {"an nvarchar longer than nvarchar(4000)",
         [](SRV_PROC* h) {
             return srv_describe(h, 1, Name("w"), 1, kOdsTypeNVarChar, 8002, kOdsTypeNVarChar, 0, nullptr);
         },
         "with length 8002"},
        {"a varchar of no length", [](SRV_PROC* h) { return DescribeVarChar(h, 1, 0); }, "with length 0"},
        {"a row before any column", [](SRV_PROC* h) { return srv_sendrow(h); }, "no column"},
    };
    for (const Refusal& c : cases) {
        OdsCall call;
        EXPECT_EQ(c.wrongCall(call.Handle()), kOdsFail) << c.what;
        EXPECT_EQ(call.Refusals(), 1) << c.what << ": " << call.LastRefusal();
        EXPECT_NE(call.LastRefusal().find(c.reason), std::string::npos) << c.what << ": " << call.LastRefusal();
    }
}

TEST(StandInResultSet, ARefusedRowIsNotSentAndTheNextCorrectOneIs)
{
    OdsCall call;
    SRV_PROC* h = call.Handle();
    char text[] = "abcd";
    ASSERT_EQ(DescribeVarChar(h, 1, 3), 1);
    ASSERT_EQ(srv_setcoldata(h, 1, text), kOdsSucceed);
    ASSERT_EQ(srv_setcollen(h, 1, 4), kOdsSucceed); // checked when the row goes out, as the server does
    EXPECT_EQ(srv_sendrow(h), kOdsFail);
    ASSERT_EQ(srv_setcollen(h, 1, 3), kOdsSucceed);
    EXPECT_EQ(srv_sendrow(h), kOdsSucceed);
    std::vector<ReceivedResultSet> sets = call.ResultSets();
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].rows.size(), 1u);
    EXPECT_EQ(sets[0].rows[0][0].bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

} // namespace
