#include "host/common/result_table.h"

#include <algorithm>
#include <cstdio>

#include "front/ods_codes.h"
#include "platform/text.h"

namespace {

// 8-bit text as the session's code page reads it; a code page that converts
// nothing gets the ANSI code page, as the library sends it then.
std::string Utf8FromSession(const std::string& bytes, uint32_t sessionCodePage)
{
    std::u16string wide = WidenText(sessionCodePage, bytes);
    if (wide.empty()) wide = WidenText(kCodePageAnsi, bytes);
    return NarrowText(kCodePageUtf8, wide);
}

std::string Utf8FromUtf16Bytes(const uint8_t* bytes, int length)
{
    std::u16string wide;
    for (int i = 0; i + 1 < length; i += 2) wide.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return NarrowText(kCodePageUtf8, wide);
}

std::string IntegerText(const uint8_t* bytes, int length)
{
    uint64_t value = 0;
    for (int i = 0; i < length; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    if (length < 8 && (value >> (8 * length - 1)) & 1) value |= ~uint64_t{0} << (8 * length); // the sign
    return std::to_string(static_cast<int64_t>(value));
}

HostCell ReadCell(const OdsValue& value, int type, uint32_t sessionCodePage)
{
    HostCell cell;
    if (value.isNull) return cell;
    cell.isNull = false;
    const uint8_t* bytes = static_cast<const uint8_t*>(value.data);
    if (type == kOdsTypeNVarChar) {
        cell.text = Utf8FromUtf16Bytes(bytes, value.length);
    } else if (type == kOdsTypeIntN || type == kOdsTypeInt) {
        cell.isNumber = true;
        cell.text = IntegerText(bytes, value.length);
    } else {
        cell.text = Utf8FromSession(
            std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(value.length)), sessionCodePage);
    }
    return cell;
}

HostResultSet ReadSet(SRV_PROC* call, int index, uint32_t sessionCodePage)
{
    HostResultSet set;
    odshost_get_result_set(call, index, &set.info);
    std::vector<int> types;
    for (int c = 0; c < set.info.columns; ++c) {
        OdsColumn column{};
        odshost_get_column(call, index, c, &column);
        set.columns.push_back(
            Utf8FromSession(std::string(column.name, static_cast<size_t>(column.nameLength)), sessionCodePage));
        types.push_back(column.type);
    }
    for (int r = 0; r < set.info.rows; ++r) {
        std::vector<HostCell> row;
        for (int c = 0; c < set.info.columns; ++c) {
            OdsValue value{};
            odshost_get_value(call, index, r, c, &value);
            row.push_back(ReadCell(value, types[static_cast<size_t>(c)], sessionCodePage));
        }
        set.rows.push_back(std::move(row));
    }
    return set;
}

std::string Visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The width of UTF-8 text in characters.
size_t Width(const std::string& text)
{
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

std::string CellText(const HostCell& cell) { return cell.isNull ? "NULL" : Visible(cell.text); }

std::string TableLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) line += " | ";
        line += cells[i];
        if (i + 1 < cells.size()) line.append(widths[i] - Width(cells[i]), ' ');
    }
    return line + "\n";
}

} // namespace

std::vector<HostResultSet> ReadResultSets(SRV_PROC* call, uint32_t sessionCodePage)
{
    std::vector<HostResultSet> sets;
    for (int i = 0, n = odshost_result_set_count(call); i < n; ++i) sets.push_back(ReadSet(call, i, sessionCodePage));
    return sets;
}

std::string FormatTable(const HostResultSet& set)
{
    std::vector<std::vector<std::string>> lines{set.columns};
    for (const std::vector<HostCell>& row : set.rows) {
        std::vector<std::string> cells;
        for (const HostCell& cell : row) cells.push_back(CellText(cell));
        lines.push_back(std::move(cells));
    }
    std::vector<size_t> widths(set.columns.size(), 0);
    for (const std::vector<std::string>& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], Width(line[i]));
    }
    std::string out = TableLine(lines[0], widths);
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i) out += "-+-";
        out.append(widths[i], '-');
    }
    out += "\n";
    for (size_t i = 1; i < lines.size(); ++i) out += TableLine(lines[i], widths);
    size_t rows = set.rows.size();
    return out + "(" + std::to_string(rows) + (rows == 1 ? " row)\n" : " rows)\n");
}

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char escaped[7];
                std::snprintf(escaped, sizeof(escaped), "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string RowsAsJson(const HostResultSet& set)
{
    std::string out;
    for (const std::vector<HostCell>& row : set.rows) {
        out += "{";
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += ",";
            out += JsonString(set.columns[i]) + ":";
            out += row[i].isNull ? "null" : row[i].isNumber ? row[i].text : JsonString(row[i].text);
        }
        out += "}\n";
    }
    return out;
}
