#include "front/recipient_results.h"

#include "front/enhanced_status_code.h"

namespace {

using Type = ResultColumnType;

// The replies are 8-bit text from the server and go out as the session's code
// page reads them; the addresses are the caller's UTF-16.
const std::vector<ResultColumn> kColumns = {
    {"recipient", Type::NVarChar, 256, true},   {"kind", Type::VarChar, 3, true},
    {"status", Type::VarChar, 9, false},        {"smtp_code", Type::Int, 0, true},
    {"enhanced_code", Type::VarChar, 12, true}, {"reply", Type::NVarChar, 1000, true},
    {"message_id", Type::VarChar, 250, true},   {"queue_reply", Type::NVarChar, 1000, true},
    {"server", Type::NVarChar, 256, false},     {"address", Type::VarChar, 46, true},
    {"tls", Type::VarChar, 16, true},           {"auth", Type::VarChar, 16, true},
    {"elapsed_ms", Type::Int, 0, false},
};

ResultValue OptionalInt(const std::optional<int32_t>& value)
{
    return value ? ResultValue::Int(*value) : ResultValue::Null();
}

} // namespace

const std::vector<ResultColumn>& RecipientResultColumns() { return kColumns; }

ResultRow ToResultRow(const RecipientResultRow& row)
{
    return {
        ResultValue::Text(row.recipient),
        ResultValue::Bytes(row.kind),
        ResultValue::Bytes(row.status),
        OptionalInt(row.smtpCode),
        ResultValue::Bytes(EnhancedStatusCode(row.reply)),
        ResultValue::Bytes(row.reply),
        ResultValue::Bytes(row.messageId),
        ResultValue::Bytes(row.queueReply),
        ResultValue::Text(row.server),
        ResultValue::Bytes(row.address),
        ResultValue::Bytes(row.tls),
        ResultValue::Bytes(row.auth),
        ResultValue::Int(row.elapsedMs),
    };
}

bool SendRecipientResults(SRV_PROC* handle, const std::vector<RecipientResultRow>& rows)
{
    std::vector<ResultRow> values;
    values.reserve(rows.size());
    for (const RecipientResultRow& row : rows) values.push_back(ToResultRow(row));
    return SendResultSet(handle, kColumns, values);
}
