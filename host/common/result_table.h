// The result sets of a call as the hosts show them: read back from the stand-in
// Open Data Services library, decoded into UTF-8 (8-bit text in the session's
// code page, as a client would read it), and written either as a readable table
// (column names, one line per row, NULL as NULL) or as one JSON object per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ods/odshost.h"

struct HostCell {
    bool isNull = true;
    bool isNumber = false;
    std::string text; // UTF-8; an integer in decimal
};

struct HostResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<HostCell>> rows;
    OdsResultSet info{};
};

std::vector<HostResultSet> ReadResultSets(SRV_PROC* call, uint32_t sessionCodePage);

// Lines end in "\n"; the cells' line ends and other control characters are
// shown as \r, \n, \t or \xHH so that every row stays on one line.
std::string FormatTable(const HostResultSet& set);

// One JSON object per row and line: the column names as keys, NULL as null,
// integers as numbers, text as JSON strings in UTF-8.
std::string RowsAsJson(const HostResultSet& set);

std::string JsonString(const std::string& utf8);
