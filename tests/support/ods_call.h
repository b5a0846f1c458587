// One call of the procedure against the stand-in Open Data Services library,
// set up and read back in UTF-8 for readable tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/ods_codes.h"
#include "host/ods/odshost.h"

struct ReceivedMessage {
    int type;
    int32_t number;
    int severity;
    int state;
    std::string text; // the bytes as sent, in the session's code page
};

struct ReceivedColumn {
    std::string name;
    int type;
    int maxLength;
};

struct ReceivedValue {
    bool isNull;
    std::vector<uint8_t> bytes;
};

struct ReceivedResultSet {
    std::vector<ReceivedColumn> columns;
    std::vector<std::vector<ReceivedValue>> rows;
    OdsResultSet info;
};

class OdsCall {
public:
    OdsCall();
    ~OdsCall();
    OdsCall(const OdsCall&) = delete;
    OdsCall& operator=(const OdsCall&) = delete;

    // A UTF-16 string parameter (nvarchar) from UTF-8 text.
    OdsCall& Text(const std::string& name, const std::string& value);
    // Any parameter from raw bytes; the name is converted to the session code page (1252 unless set).
    OdsCall& Raw(const std::string& name, uint8_t type, const std::vector<uint8_t>& data, bool isNull = false);
    OdsCall& Int(const std::string& name, int32_t value);
    OdsCall& Null(const std::string& name, uint8_t type);
    OdsCall& Property(int property, const char* text);

    int Run();
    SRV_PROC* Handle() { return call_; }

    std::vector<ReceivedMessage> Messages() const;
    std::vector<std::string> Texts() const; // message texts only
    std::vector<OdsDone> Dones() const;
    std::vector<ReceivedResultSet> ResultSets() const;
    int Refusals() const { return odshost_refusal_count(call_); }
    std::string LastRefusal() const { return odshost_last_refusal(call_); }

private:
    SRV_PROC* call_;
    uint32_t nameCodePage_ = 1252;
};

std::vector<uint8_t> Utf16Bytes(const std::u16string& text);
