#include "front/result_set.h"

#include "front/ods.h"
#include "front/xp_context.h"
#include "platform/text.h"

namespace {

// A value as the operations take it: its bytes, or NULL.
struct EncodedValue {
    bool isNull = true;
    std::vector<uint8_t> bytes;
};
using EncodedRow = std::vector<EncodedValue>;

struct ColumnWire {
    int32_t type;
    int32_t maxBytes;
};

ColumnWire WireOf(const ResultColumn& column)
{
    switch (column.type) {
    case ResultColumnType::NVarChar: return {kOdsTypeNVarChar, 2 * column.length};
    case ResultColumnType::VarChar: return {kOdsTypeBigVarChar, column.length};
    case ResultColumnType::Int: break;
    }
    // An int that may be NULL is the nullable integer type of four bytes.
    return {column.nullable ? kOdsTypeIntN : kOdsTypeInt, 4};
}

bool IsFixedLength(const ResultColumn& column) { return column.type == ResultColumnType::Int && !column.nullable; }

// The session's code page, as the messages use it; the ANSI code page without one.
uint32_t SessionCodePage(SRV_PROC* handle)
{
    const char* text = static_cast<const char*>(srv_pfieldex(handle, kOdsPropertyCodePage, nullptr));
    return text ? static_cast<uint32_t>(ParseDecimalLikeAtol(text)) : kCodePageAnsi;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool ValueFits(const ResultColumn& column, const ResultValue& value)
{
    if (value.IsNull()) return column.nullable;
    return value.IsInt() == (column.type == ResultColumnType::Int);
}

bool RowsFitColumns(const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows)
{
    for (const ResultRow& row : rows) {
        if (row.size() != columns.size()) return false;
        for (size_t i = 0; i < row.size(); ++i) {
            if (!ValueFits(columns[i], row[i])) return false;
        }
    }
    return true;
}

void AppendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> out;
    out.reserve(2 * text.size());
    for (char16_t unit : text) AppendLittleEndian(out, unit, 2);
    return out;
}

std::vector<uint8_t> TextBytes(const ResultColumn& column, const std::u16string& text, uint32_t codePage)
{
    if (column.type == ResultColumnType::NVarChar)
        return Utf16Bytes(CutUtf16(text, static_cast<size_t>(column.length)));
    // A code page that converts nothing gets the ANSI code page, as messages do;
    // a cut that leaves nothing stays empty in the session's own.
    uint32_t used = NarrowText(codePage, text).empty() ? kCodePageAnsi : codePage;
    std::string narrow = NarrowWithin(used, text, static_cast<size_t>(column.length));
    return {narrow.begin(), narrow.end()};
}

EncodedValue Encode(const ResultColumn& column, const ResultValue& value, uint32_t codePage)
{
    EncodedValue out;
    if (value.IsNull()) return out;
    if (value.IsInt()) {
        AppendLittleEndian(out.bytes, static_cast<uint32_t>(value.AsInt()), 4);
    } else {
        std::u16string text = value.AsText(codePage);
        if (text.empty()) text = value.AsText(kCodePageAnsi);
        out.bytes = TextBytes(column, text, codePage);
    }
    out.isNull = out.bytes.empty();
    return out;
}

// Every row encoded before the first operation, so that the bytes of each row
// stay where the server was told they are until the completion.
std::vector<EncodedRow> EncodeRows(const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows,
                                   uint32_t codePage)
{
    std::vector<EncodedRow> out;
    out.reserve(rows.size());
    for (const ResultRow& row : rows) {
        EncodedRow encoded;
        for (size_t i = 0; i < row.size(); ++i) encoded.push_back(Encode(columns[i], row[i], codePage));
        out.push_back(std::move(encoded));
    }
    return out;
}

bool DescribeColumns(SRV_PROC* handle, const std::vector<ResultColumn>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        ColumnWire wire = WireOf(columns[i]);
        int number = static_cast<int>(i) + 1;
        std::string name = columns[i].name;
        int described = srv_describe(handle, number, name.data(), static_cast<int>(name.size()), wire.type,
                                     wire.maxBytes, wire.type, 0, nullptr);
        if (described != number) return false;
    }
    return true;
}

bool SetColumnValue(SRV_PROC* handle, int number, const ResultColumn& column, EncodedValue& value)
{
    // A fixed-length column has no length to set: the server reads its four bytes.
    if (!IsFixedLength(column) && srv_setcollen(handle, number, static_cast<int>(value.bytes.size())) != kOdsSucceed) {
        return false;
    }
    return value.isNull || srv_setcoldata(handle, number, value.bytes.data()) == kOdsSucceed;
}

bool SendRow(SRV_PROC* handle, const std::vector<ResultColumn>& columns, EncodedRow& row)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!SetColumnValue(handle, static_cast<int>(i) + 1, columns[i], row[i])) return false;
    }
    return srv_sendrow(handle) == kOdsSucceed;
}

} // namespace

bool ResultValue::IsNull() const
{
    if (std::holds_alternative<std::monostate>(value_)) return true;
    if (auto* wide = std::get_if<std::u16string>(&value_)) return wide->empty();
    if (auto* narrow = std::get_if<std::string>(&value_)) return narrow->empty();
    return false;
}

std::u16string ResultValue::AsText(uint32_t codePage) const
{
    if (auto* wide = std::get_if<std::u16string>(&value_)) return *wide;
    if (auto* narrow = std::get_if<std::string>(&value_)) return WidenText(codePage, *narrow);
    return {};
}

std::u16string CutUtf16(const std::u16string& text, size_t limit)
{
    if (text.size() <= limit) return text;
    size_t cut = limit;
    if (cut > 0 && IsHighSurrogate(text[cut - 1])) --cut;
    return text.substr(0, cut);
}

std::string NarrowWithin(uint32_t codePage, const std::u16string& text, size_t limit)
{
    std::string whole = NarrowText(codePage, text);
    if (whole.size() <= limit) return whole;
    // The longest prefix of whole characters that fits: a binary search over
    // their number, each prefix converted as a whole so that a code page of
    // several bytes a character (or with shift states) ends where it should.
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size()) ++i;
        ends.push_back(i + 1);
    }
    size_t low = 0, high = ends.size();
    std::string best;
    while (low < high) {
        size_t middle = (low + high + 1) / 2;
        std::string candidate = NarrowText(codePage, text.substr(0, ends[middle - 1]));
        if (candidate.size() <= limit) {
            low = middle;
            best = std::move(candidate);
        } else {
            high = middle - 1;
        }
    }
    return best;
}

bool SendResultSet(SRV_PROC* handle, const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows)
{
    if (columns.empty() || !RowsFitColumns(columns, rows)) return false;
    std::vector<EncodedRow> encoded = EncodeRows(columns, rows, SessionCodePage(handle));
    bool sent = DescribeColumns(handle, columns);
    for (size_t i = 0; sent && i < encoded.size(); ++i) sent = SendRow(handle, columns, encoded[i]);
    if (!sent) {
        srv_senddone(handle, kOdsDoneMore | kOdsDoneError, 0, 0);
        return false;
    }
    return srv_senddone(handle, kOdsDoneCount | kOdsDoneMore, 0, static_cast<int32_t>(rows.size())) != 0;
}
