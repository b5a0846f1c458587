// The result sets of one call in the stand-in Open Data Services library: the
// columns that srv_describe defines, the lengths and data that srv_setcollen
// and srv_setcoldata set, the rows that srv_sendrow copies out and the
// completion that srv_senddone gives each set.
//
// It refuses (answers 0, like the server's FAIL) what the server refuses or
// what would reach the client as something other than the procedure meant: a
// column described out of order or after the first row, a column number that
// names no described column, a length on a fixed-length type that allows no
// NULL, a source type of another kind than the column's, a row with no columns,
// and a value longer than its column's described length. Each refusal is
// counted and its reason kept, so that a test sees which call was wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ods/odshost.h"

struct StandInColumn {
    std::string name;
    int32_t type;
    int32_t maxLength; // bytes
    int32_t sourceType;
    int length; // bytes of the next value; 0 is NULL on a type that allows it
    const uint8_t* data;
};

struct StandInValue {
    bool isNull;
    std::vector<uint8_t> bytes; // as the client receives them: text as it is, integers little-endian
};

struct StandInResultSet {
    std::vector<StandInColumn> columns;
    std::vector<std::vector<StandInValue>> rows;
    bool closed = false;
    OdsDone done{};
};

class StandInResults {
public:
    int Describe(int number, const char* name, int nameLength, int32_t destType, int32_t destLength, int32_t srcType,
                 int32_t srcLength, const void* srcData);
    int SetLength(int column, int length);
    int SetData(int column, const void* data);
    int SendRow();
    // A completion closes the set being built, if any, with the completion's status and count.
    void Done(const OdsDone& done);

    const std::vector<StandInResultSet>& Sets() const { return sets_; }
    int RefusalCount() const { return refusals_; }
    const std::string& LastRefusal() const { return lastRefusal_; }

private:
    StandInResultSet* Open();
    StandInColumn* Described(const char* operation, int column);
    std::string CopyValue(size_t index, const StandInColumn& column, StandInValue& value);
    int Refuse(const std::string& reason);

    std::vector<StandInResultSet> sets_;
    int refusals_ = 0;
    std::string lastRefusal_;
};
