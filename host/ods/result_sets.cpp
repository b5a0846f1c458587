#include "host/ods/result_sets.h"

#include <cstring>

#include "front/ods_codes.h"

namespace {

// What the stand-in knows of each column type it carries. Types of the same
// kind convert into each other; the stand-in carries no other conversion, so
// that a procedure that sends text into an integer column learns it here.
enum class Kind { Text8, Text16, Integer };

struct TypeRule {
    int32_t type;
    const char* name;
    Kind kind;
    bool variable; // the length is set per value, up to the described one
    bool nullable; // a length of 0 sends NULL
    int32_t unit;  // bytes of one character of a text
};

constexpr TypeRule kTypes[] = {
    {kOdsTypeBigVarChar, "SRVBIGVARCHAR", Kind::Text8, true, true, 1},
    {kOdsTypeNVarChar, "SRVNVARCHAR", Kind::Text16, true, true, 2},
    {kOdsTypeIntN, "SRVINTN", Kind::Integer, false, true, 1},
    {kOdsTypeInt, "SRVINT4", Kind::Integer, false, false, 1},
};

const TypeRule* RuleOf(int32_t type)
{
    for (const TypeRule& rule : kTypes) {
        if (rule.type == type) return &rule;
    }
    return nullptr;
}

bool IsIntegerSize(int32_t length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// The described length of a column: what a value may hold at most.
bool ValidDestLength(const TypeRule& rule, int32_t length)
{
    if (rule.variable) return length >= rule.unit && length <= kOdsMaxVariableLength && length % rule.unit == 0;
    if (rule.nullable) return IsIntegerSize(length);
    return true; // ignored for a fixed-length type without NULL
}

std::string ColumnText(int column) { return "column " + std::to_string(column); }

} // namespace

StandInResultSet* StandInResults::Open() { return sets_.empty() || sets_.back().closed ? nullptr : &sets_.back(); }

int StandInResults::Refuse(const std::string& reason)
{
    ++refusals_;
    lastRefusal_ = reason;
    return kOdsFail;
}

int StandInResults::Describe(int number, const char* name, int nameLength, int32_t destType, int32_t destLength,
                             int32_t srcType, int32_t srcLength, const void* srcData)
{
    StandInResultSet* open = Open();
    if (open && !open->rows.empty()) return Refuse("srv_describe: " + ColumnText(number) + " after the first row");
    int next = open ? static_cast<int>(open->columns.size()) + 1 : 1;
    // The server numbers the columns in the order they are described; a number
    // that is not the next one means the caller counts its columns otherwise.
    if (number != next)
        return Refuse("srv_describe: " + ColumnText(number) + " where column " + std::to_string(next) + " is next");
    const TypeRule* dest = RuleOf(destType);
    const TypeRule* source = RuleOf(srcType);
    if (!dest) return Refuse("srv_describe: " + ColumnText(number) + " of type " + std::to_string(destType));
    if (!source || source->kind != dest->kind) {
        return Refuse("srv_describe: " + ColumnText(number) + " of " + dest->name + " from type " +
                      std::to_string(srcType));
    }
    if (!ValidDestLength(*dest, destLength)) {
        return Refuse("srv_describe: " + ColumnText(number) + " of " + dest->name + " with length " +
                      std::to_string(destLength));
    }
    if (nameLength < kOdsNullTerminated || (!name && nameLength > 0)) {
        return Refuse("srv_describe: " + ColumnText(number) + " with a name length of " + std::to_string(nameLength));
    }
    if (srcLength < 0 && source->variable) {
        return Refuse("srv_describe: " + ColumnText(number) + " with a source length of " + std::to_string(srcLength));
    }
    StandInColumn column{};
    if (name)
        column.name.assign(name,
                           nameLength == kOdsNullTerminated ? std::strlen(name) : static_cast<size_t>(nameLength));
    column.type = destType;
    column.maxLength = dest->variable || dest->nullable ? destLength : 4;
    column.sourceType = srcType;
    column.length = source->variable || source->nullable ? srcLength : 4;
    column.data = static_cast<const uint8_t*>(srcData);
    if (!open) {
        sets_.emplace_back();
        open = &sets_.back();
    }
    open->columns.push_back(std::move(column));
    return number;
}

StandInColumn* StandInResults::Described(const char* operation, int column)
{
    StandInResultSet* open = Open();
    int count = open ? static_cast<int>(open->columns.size()) : 0;
    if (column < 1 || column > count) {
        Refuse(std::string(operation) + ": " + ColumnText(column) +
               (column < 1 ? " is out of range" : " was never described"));
        return nullptr;
    }
    return &open->columns[static_cast<size_t>(column - 1)];
}

int StandInResults::SetLength(int column, int length)
{
    StandInColumn* described = Described("srv_setcollen", column);
    if (!described) return kOdsFail;
    const TypeRule* source = RuleOf(described->sourceType);
    if (!source->variable && !source->nullable) {
        return Refuse("srv_setcollen: " + ColumnText(column) + " has a fixed length");
    }
    if (length < 0) return Refuse("srv_setcollen: " + ColumnText(column) + " with length " + std::to_string(length));
    // Like the server, the length of a variable-length value is checked when the row goes out.
    described->length = length;
    return kOdsSucceed;
}

int StandInResults::SetData(int column, const void* data)
{
    StandInColumn* described = Described("srv_setcoldata", column);
    if (!described) return kOdsFail;
    described->data = static_cast<const uint8_t*>(data);
    return kOdsSucceed;
}

// Why the column's value cannot go out, or nothing when it is copied into `value`.
std::string StandInResults::CopyValue(size_t index, const StandInColumn& column, StandInValue& value)
{
    const TypeRule* dest = RuleOf(column.type);
    const TypeRule* source = RuleOf(column.sourceType);
    std::string where = "srv_sendrow: " + ColumnText(static_cast<int>(index) + 1);
    int length = source->variable || source->nullable ? column.length : 4;
    if (length == 0 && dest->nullable) {
        value.isNull = true;
        return {};
    }
    if (length == 0) return where + " is NULL in a column that allows none";
    if (!column.data) return where + " has a length and no data";
    if (length > column.maxLength) {
        return where + " holds " + std::to_string(length) + " bytes, more than the " +
               std::to_string(column.maxLength) + " described";
    }
    if (length % dest->unit != 0) return where + " ends inside a character";
    if (dest->kind == Kind::Integer && !IsIntegerSize(length)) {
        return where + " holds an integer of " + std::to_string(length) + " bytes";
    }
    value.isNull = false;
    value.bytes.assign(column.data, column.data + length);
    return {};
}

int StandInResults::SendRow()
{
    StandInResultSet* open = Open();
    if (!open) return Refuse("srv_sendrow: no column was described");
    std::vector<StandInValue> row(open->columns.size());
    for (size_t i = 0; i < row.size(); ++i) {
        std::string refused = CopyValue(i, open->columns[i], row[i]);
        if (!refused.empty()) return Refuse(refused);
    }
    open->rows.push_back(std::move(row));
    return kOdsSucceed;
}

void StandInResults::Done(const OdsDone& done)
{
    StandInResultSet* open = Open();
    if (!open) return;
    open->closed = true;
    open->done = done;
    // The data of the rows was copied as each row went out; what the columns
    // point at is the caller's again.
    for (StandInColumn& column : open->columns) column.data = nullptr;
}
