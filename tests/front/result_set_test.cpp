// One result set through the stand-in: the recipients' columns as the caller's
// table expects them, values in each type, NULLs, text cut at its column's
// length on a character's boundary, and text in the session's code page.
#include "front/result_set.h"

#include <gtest/gtest.h>

#include "front/ods.h"
#include "front/recipient_results.h"
#include "tests/support/ods_call.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Wide(const std::u16string& text) { return Utf16Bytes(text); }

ReceivedResultSet OnlySet(const OdsCall& call)
{
    std::vector<ReceivedResultSet> sets = call.ResultSets();
    EXPECT_EQ(sets.size(), 1u);
    return sets.empty() ? ReceivedResultSet{} : sets[0];
}

RecipientResultRow RefusedRecipient()
{
    RecipientResultRow row;
    row.recipient = u"bob@example.org";
    row.kind = "cc";
    row.status = "refused";
    row.smtpCode = 550;
    row.reply = "550-5.1.1 <bob@example.org>: no such user\r\n550 5.1.1 see you";
    row.messageId = "<1.2@example.org>";
    row.server = u"mail.example.org";
    row.address = "127.0.0.1";
    row.tls = "TLSv1.3";
    row.elapsedMs = 1234;
    return row;
}

struct ColumnCase {
    const char* name;
    int type;
    int maxLength;
};

TEST(RecipientResults, DescribeTheThirteenColumnsOfTheCallersTable)
{
    // Lengths in bytes: nvarchar(n) holds 2n, the integers four.
    const ColumnCase expected[] = {
        {"recipient", kOdsTypeNVarChar, 512},
        {"kind", kOdsTypeBigVarChar, 3},
        {"status", kOdsTypeBigVarChar, 9},
        {"smtp_code", kOdsTypeIntN, 4},
        {"enhanced_code", kOdsTypeBigVarChar, 12},
        {"reply", kOdsTypeNVarChar, 2000},
        {"message_id", kOdsTypeBigVarChar, 250},
        {"queue_reply", kOdsTypeNVarChar, 2000},
        {"server", kOdsTypeNVarChar, 512},
        {"address", kOdsTypeBigVarChar, 46},
        {"tls", kOdsTypeBigVarChar, 16},
        {"auth", kOdsTypeBigVarChar, 16},
        {"elapsed_ms", kOdsTypeInt, 4},
    };
    OdsCall call;
    ASSERT_TRUE(SendRecipientResults(call.Handle(), {RefusedRecipient()}));
    EXPECT_EQ(call.Refusals(), 0) << call.LastRefusal();
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.columns.size(), std::size(expected));
    for (size_t i = 0; i < set.columns.size(); ++i) {
        EXPECT_EQ(set.columns[i].name, expected[i].name);
        EXPECT_EQ(set.columns[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(set.columns[i].maxLength, expected[i].maxLength) << expected[i].name;
    }
}

TEST(RecipientResults, ARowCarriesEveryValueAndNullWhereThereIsNone)
{
    OdsCall call;
    ASSERT_TRUE(SendRecipientResults(call.Handle(), {RefusedRecipient()}));
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.rows.size(), 1u);
    const std::vector<ReceivedValue>& row = set.rows[0];
    ASSERT_EQ(row.size(), 13u);
    EXPECT_EQ(row[0].bytes, Wide(u"bob@example.org"));
    EXPECT_EQ(row[1].bytes, Ascii("cc"));
    EXPECT_EQ(row[2].bytes, Ascii("refused"));
    EXPECT_EQ(row[3].bytes, (Bytes{0x26, 0x02, 0, 0})); // 550
    EXPECT_EQ(row[4].bytes, Ascii("5.1.1"));
    EXPECT_EQ(row[5].bytes, Wide(u"550-5.1.1 <bob@example.org>: no such user\r\n550 5.1.1 see you"));
    EXPECT_EQ(row[6].bytes, Ascii("<1.2@example.org>"));
    EXPECT_TRUE(row[7].isNull); // no queue reply: the mail was not taken
    EXPECT_EQ(row[8].bytes, Wide(u"mail.example.org"));
    EXPECT_EQ(row[9].bytes, Ascii("127.0.0.1"));
    EXPECT_EQ(row[10].bytes, Ascii("TLSv1.3"));
    EXPECT_TRUE(row[11].isNull);                         // no AUTH
    EXPECT_EQ(row[12].bytes, (Bytes{0xD2, 0x04, 0, 0})); // 1234
}

TEST(RecipientResults, RowsInOrderAndTheCompletionCountsThem)
{
    RecipientResultRow sent = RefusedRecipient();
    sent.recipient = u"ann@example.org";
    sent.status = "sent";
    sent.smtpCode = 250;
    sent.reply = "250 2.0.0 Ok: queued as 4F2A1C";
    sent.queueReply = sent.reply;
    RecipientResultRow notTried = RefusedRecipient();
    notTried.recipient = u"cy@example.org";
    notTried.status = "not_tried";
    notTried.smtpCode.reset();
    notTried.reply.clear();
    OdsCall call;
    ASSERT_TRUE(SendRecipientResults(call.Handle(), {sent, RefusedRecipient(), notTried}));
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.rows.size(), 3u);
    EXPECT_EQ(set.rows[0][0].bytes, Wide(u"ann@example.org"));
    EXPECT_EQ(set.rows[0][4].bytes, Ascii("2.0.0"));
    EXPECT_EQ(set.rows[0][7].bytes, Wide(u"250 2.0.0 Ok: queued as 4F2A1C"));
    EXPECT_EQ(set.rows[1][0].bytes, Wide(u"bob@example.org"));
    EXPECT_EQ(set.rows[2][2].bytes, Ascii("not_tried"));
    EXPECT_TRUE(set.rows[2][3].isNull);
    EXPECT_TRUE(set.rows[2][4].isNull);
    EXPECT_TRUE(set.rows[2][5].isNull);
    EXPECT_EQ(set.info.done.status, kOdsDoneCount | kOdsDoneMore);
    EXPECT_EQ(set.info.done.count, 3);
    // The completion of the set is the only one the call sent.
    ASSERT_EQ(call.Dones().size(), 1u);
}

TEST(RecipientResults, APingRowHasNoRecipientKindOrMessageId)
{
    RecipientResultRow ping = RefusedRecipient();
    ping.recipient.clear();
    ping.kind.clear();
    ping.messageId.clear();
    ping.status = "reachable";
    ping.smtpCode = 221;
    ping.reply = "221 2.0.0 Bye";
    OdsCall call;
    ASSERT_TRUE(SendRecipientResults(call.Handle(), {ping}));
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.rows.size(), 1u);
    EXPECT_TRUE(set.rows[0][0].isNull);
    EXPECT_TRUE(set.rows[0][1].isNull);
    EXPECT_TRUE(set.rows[0][6].isNull);
    EXPECT_EQ(set.rows[0][2].bytes, Ascii("reachable"));
}

TEST(RecipientResults, NoRowsIsADescribedSetThatCountsNone)
{
    OdsCall call;
    ASSERT_TRUE(SendRecipientResults(call.Handle(), {}));
    ReceivedResultSet set = OnlySet(call);
    EXPECT_EQ(set.columns.size(), 13u);
    EXPECT_TRUE(set.rows.empty());
    EXPECT_TRUE(set.info.closed);
    EXPECT_EQ(set.info.done.status, kOdsDoneCount | kOdsDoneMore);
    EXPECT_EQ(set.info.done.count, 0);
}

struct TextCase {
    const char* what;
    ResultColumnType type;
    int32_t length;
    const char* codePage;
    ResultValue value;
    Bytes expected;
};

TEST(ResultSet, TextIsConvertedAsTheSessionReadsItAndCutOnACharactersBoundary)
{
    const char16_t smile[] = u"ab\U0001F600"; // a surrogate pair after two letters
    const TextCase cases[] = {
        {"nvarchar cut at its length", ResultColumnType::NVarChar, 5, "1252", ResultValue::Text(u"abcdefg"),
         Wide(u"abcde")},
        {"nvarchar not cut inside a surrogate pair", ResultColumnType::NVarChar, 3, "1252", ResultValue::Text(smile),
         Wide(u"ab")},
        {"nvarchar that holds the pair exactly", ResultColumnType::NVarChar, 4, "1252", ResultValue::Text(smile),
         Bytes{'a', 0, 'b', 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"nvarchar from 8-bit text in 1252", ResultColumnType::NVarChar, 10, "1252", ResultValue::Bytes("caf\xE9"),
         Bytes{'c', 0, 'a', 0, 'f', 0, 0xE9, 0}},
        {"nvarchar from 8-bit text in UTF-8", ResultColumnType::NVarChar, 10, "65001",
         ResultValue::Bytes("caf\xC3\xA9"), Bytes{'c', 0, 'a', 0, 'f', 0, 0xE9, 0}},
        {"varchar in 1252, cut at its bytes", ResultColumnType::VarChar, 4, "1252", ResultValue::Text(u"h\u00E9llo"),
         Bytes{'h', 0xE9, 'l', 'l'}},
        {"varchar in UTF-8 not cut inside a character", ResultColumnType::VarChar, 5, "65001",
         ResultValue::Text(u"h\u00E9\u20ACx"), Bytes{'h', 0xC3, 0xA9}},
        {"varchar in UTF-8 that holds the euro sign exactly", ResultColumnType::VarChar, 6, "65001",
         ResultValue::Text(u"h\u00E9\u20ACx"), Bytes{'h', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {"varchar from 8-bit text in 1252, cut", ResultColumnType::VarChar, 3, "1252", ResultValue::Bytes("\xE9t\xE9s"),
         Bytes{0xE9, 't', 0xE9}},
        {"varchar from 8-bit UTF-8 text into a UTF-8 session", ResultColumnType::VarChar, 10, "65001",
         ResultValue::Bytes("\xC3\xA9t\xC3\xA9"), Bytes{0xC3, 0xA9, 't', 0xC3, 0xA9}},
    };
    for (const TextCase& c : cases) {
        OdsCall call;
        call.Property(kOdsPropertyCodePage, c.codePage);
        ASSERT_TRUE(SendResultSet(call.Handle(), {{"v", c.type, c.length, true}}, {{c.value}})) << c.what;
        ReceivedResultSet set = OnlySet(call);
        ASSERT_EQ(set.rows.size(), 1u) << c.what;
        EXPECT_FALSE(set.rows[0][0].isNull) << c.what;
        EXPECT_EQ(set.rows[0][0].bytes, c.expected) << c.what;
    }
}

TEST(ResultSet, AnEmptyTextGoesAsNullSinceNoEmptyValueCanBeSent)
{
    OdsCall call;
    call.Property(kOdsPropertyCodePage, "65001");
    std::vector<ResultColumn> columns = {{"a", ResultColumnType::VarChar, 5, true},
                                         {"b", ResultColumnType::NVarChar, 5, true},
                                         {"c", ResultColumnType::VarChar, 1, true}};
    // The last: one character of two bytes in a column of one, which leaves nothing.
    ASSERT_TRUE(SendResultSet(call.Handle(), columns,
                              {{ResultValue::Bytes(""), ResultValue::Text(u""), ResultValue::Text(u"\u00E9")}}));
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.rows.size(), 1u);
    EXPECT_TRUE(set.rows[0][0].isNull);
    EXPECT_TRUE(set.rows[0][1].isNull);
    EXPECT_TRUE(set.rows[0][2].isNull) << set.rows[0][2].bytes.size();
    EXPECT_EQ(call.Refusals(), 0) << call.LastRefusal();
}

TEST(ResultSet, IntegersInBothWidthsOfTheirRange)
{
    OdsCall call;
    std::vector<ResultColumn> columns = {{"n", ResultColumnType::Int, 0, true}, {"f", ResultColumnType::Int, 0, false}};
    ASSERT_TRUE(SendResultSet(
        call.Handle(), columns,
        {{ResultValue::Int(INT32_MIN), ResultValue::Int(-1)}, {ResultValue::Null(), ResultValue::Int(INT32_MAX)}}));
    ReceivedResultSet set = OnlySet(call);
    ASSERT_EQ(set.rows.size(), 2u);
    EXPECT_EQ(set.rows[0][0].bytes, (Bytes{0, 0, 0, 0x80}));
    EXPECT_EQ(set.rows[0][1].bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(set.rows[1][0].isNull);
    EXPECT_EQ(set.rows[1][1].bytes, (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
}

struct MisfitCase {
    const char* what;
    ResultRow row;
};

TEST(ResultSet, ARowThatDoesNotFitTheColumnsSendsNothing)
{
    const std::vector<ResultColumn> columns = {{"s", ResultColumnType::VarChar, 9, false},
                                               {"n", ResultColumnType::Int, 0, false}};
    const MisfitCase cases[] = {
        {"NULL text where none is allowed", {ResultValue::Null(), ResultValue::Int(1)}},
        {"empty text where none is allowed", {ResultValue::Bytes(""), ResultValue::Int(1)}},
        {"NULL integer where none is allowed", {ResultValue::Bytes("sent"), ResultValue::Null()}},
        {"an integer in a text column", {ResultValue::Int(1), ResultValue::Int(1)}},
        {"text in an integer column", {ResultValue::Bytes("sent"), ResultValue::Bytes("1")}},
        {"a value too few", {ResultValue::Bytes("sent")}},
    };
    for (const MisfitCase& c : cases) {
        OdsCall call;
        EXPECT_FALSE(SendResultSet(call.Handle(), columns, {{ResultValue::Bytes("sent"), ResultValue::Int(1)}, c.row}))
            << c.what;
        EXPECT_TRUE(call.ResultSets().empty()) << c.what;
        EXPECT_TRUE(call.Dones().empty()) << c.what;
    }
}

TEST(ResultSet, ARefusedOperationEndsTheSetWithAnErrorCompletion)
{
    OdsCall call;
    SRV_PROC* h = call.Handle();
    // A set left open with a row: the server takes no more columns for it.
    char text[] = "x";
    ASSERT_EQ(srv_describe(h, 1, text, 1, kOdsTypeBigVarChar, 1, kOdsTypeBigVarChar, 1, text), 1);
    ASSERT_EQ(srv_sendrow(h), kOdsSucceed);
    EXPECT_FALSE(SendResultSet(h, {{"v", ResultColumnType::VarChar, 5, true}}, {{ResultValue::Bytes("abc")}}));
    EXPECT_EQ(call.Refusals(), 1);
    std::vector<OdsDone> dones = call.Dones();
    ASSERT_EQ(dones.size(), 1u);
    EXPECT_EQ(dones[0].status, kOdsDoneMore | kOdsDoneError);
}

} // namespace
