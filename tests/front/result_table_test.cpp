// The hosts' view of a result set: the table that xprun prints and the JSON
// rows that it writes, from a set sent through the stand-in.
#include "host/common/result_table.h"

#include <gtest/gtest.h>

#include "front/result_set.h"
#include "tests/support/ods_call.h"

namespace {

std::vector<HostResultSet> SendAndRead(const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows)
{
    OdsCall call;
    EXPECT_TRUE(SendResultSet(call.Handle(), columns, rows));
    return ReadResultSets(call.Handle(), 1252);
}

const std::vector<ResultColumn> kColumns = {
    {"name", ResultColumnType::NVarChar, 20, false},
    {"code", ResultColumnType::Int, 0, true},
    {"note", ResultColumnType::VarChar, 30, true},
};

const std::vector<ResultRow> kRows = {
    {ResultValue::Text(u"ann"), ResultValue::Int(250), ResultValue::Bytes("ok")},
    {ResultValue::Text(u"b\u00E9"), ResultValue::Null(), ResultValue::Bytes("two\r\nlines")},
    {ResultValue::Text(u"cy"), ResultValue::Int(-5), ResultValue::Bytes("say \"hi\" \\ caf\xE9")},
};

TEST(ResultTable, ShowsNamesAndOneLinePerRowWithNullAsNull)
{
    std::vector<HostResultSet> sets = SendAndRead(kColumns, kRows);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(FormatTable(sets[0]), "name | code | note\n"
                                    "-----+------+----------------\n"
                                    "ann  | 250  | ok\n"
                                    "b\xC3\xA9   | NULL | two\\r\\nlines\n"
                                    "cy   | -5   | say \"hi\" \\ caf\xC3\xA9\n"
                                    "(3 rows)\n");
}

TEST(ResultTable, WritesEachRowAsAJsonObjectKeyedByColumnName)
{
    std::vector<HostResultSet> sets = SendAndRead(kColumns, kRows);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(RowsAsJson(sets[0]), "{\"name\":\"ann\",\"code\":250,\"note\":\"ok\"}\n"
                                   "{\"name\":\"b\xC3\xA9\",\"code\":null,\"note\":\"two\\r\\nlines\"}\n"
                                   "{\"name\":\"cy\",\"code\":-5,\"note\":\"say \\\"hi\\\" \\\\ caf\xC3\xA9\"}\n");
}

TEST(ResultTable, AnEmptySetShowsItsColumnsAndNoRows)
{
    std::vector<HostResultSet> sets = SendAndRead(kColumns, {});
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(FormatTable(sets[0]), "name | code | note\n"
                                    "-----+------+-----\n"
                                    "(0 rows)\n");
    EXPECT_EQ(RowsAsJson(sets[0]), "");
}

TEST(ResultTable, JsonEscapesEveryControlCharacter)
{
    EXPECT_EQ(JsonString(std::string("a\x01\x1F\b\f\t", 6)), "\"a\\u0001\\u001F\\b\\f\\t\"");
}

} // namespace
