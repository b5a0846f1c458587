// One result set to the client through the server's result-set operations
// (front/ods.h): every column described once before the first row, each row's
// values set and sent, then a completion that carries the row count.
//
// Text reaches the client as the procedure's messages do: nvarchar as UTF-16,
// varchar in the session's code page (property 36; the ANSI code page when that
// one is unavailable or cannot convert), 8-bit text read in that same code page.
// Each value is cut at its column's length, never inside a character. The
// operations cannot send an empty value: an empty text goes as NULL.
//
// SendResultSet sends nothing and fails when a row does not fit the columns
// (another number of values, a value of another kind, NULL where none is
// allowed). When the server refuses an operation it stops there, ends what it
// began with an error completion and fails.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct SRV_PROC;

enum class ResultColumnType { NVarChar, VarChar, Int };

struct ResultColumn {
    const char* name;
    ResultColumnType type;
    int32_t length; // characters of nvarchar, bytes of varchar; not used for int
    bool nullable;
};

// One value of a row: NULL, UTF-16 text, 8-bit text in the session's code page, or an integer.
class ResultValue {
public:
    static ResultValue Null() { return ResultValue(); }
    static ResultValue Text(std::u16string text) { return ResultValue(std::move(text)); }
    static ResultValue Bytes(std::string text) { return ResultValue(std::move(text)); }
    static ResultValue Int(int32_t value) { return ResultValue(value); }

    bool IsNull() const;
    bool IsInt() const { return std::holds_alternative<int32_t>(value_); }
    int32_t AsInt() const { return std::get<int32_t>(value_); }
    // The text as UTF-16, 8-bit text widened from `codePage`.
    std::u16string AsText(uint32_t codePage) const;

private:
    using Value = std::variant<std::monostate, std::u16string, std::string, int32_t>;
    ResultValue() = default;
    template <typename T>
    explicit ResultValue(T value) : value_(std::move(value))
    {}
    Value value_;
};

using ResultRow = std::vector<ResultValue>;

bool SendResultSet(SRV_PROC* handle, const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows);

// The longest start of `text` whose `codePage` bytes fit in `limit` bytes,
// ending on a character's boundary; empty when the code page converts nothing.
std::string NarrowWithin(uint32_t codePage, const std::u16string& text, size_t limit);
// The longest start of `text` of at most `limit` units that does not split a surrogate pair.
std::u16string CutUtf16(const std::u16string& text, size_t limit);
