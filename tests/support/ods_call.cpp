#include "tests/support/ods_call.h"

#include "front/procedure.h"
#include "platform/text.h"

OdsCall::OdsCall() : call_(odshost_create_call()) {}

OdsCall::~OdsCall() { odshost_destroy_call(call_); }

std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

OdsCall& OdsCall::Text(const std::string& name, const std::string& value)
{
    return Raw(name, kOdsTypeNVarChar, Utf16Bytes(WidenText(kCodePageUtf8, value)));
}

OdsCall& OdsCall::Raw(const std::string& name, uint8_t type, const std::vector<uint8_t>& data, bool isNull)
{
    std::string hostName = NarrowText(nameCodePage_, WidenText(kCodePageUtf8, name));
    odshost_add_param(call_, hostName.c_str(), type, data.data(), static_cast<uint32_t>(data.size()), isNull ? 1 : 0);
    return *this;
}

OdsCall& OdsCall::Int(const std::string& name, int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    return Raw(name, kOdsTypeInt,
               {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                static_cast<uint8_t>(bits >> 24)});
}

OdsCall& OdsCall::Null(const std::string& name, uint8_t type) { return Raw(name, type, {}, true); }

OdsCall& OdsCall::Property(int property, const char* text)
{
    odshost_set_property(call_, property, text);
    if (property == kOdsPropertyCodePage && text) nameCodePage_ = static_cast<uint32_t>(std::atol(text));
    return *this;
}

int OdsCall::Run() { return quillpost_sendmail(call_); }

std::vector<ReceivedMessage> OdsCall::Messages() const
{
    std::vector<ReceivedMessage> out;
    for (int i = 0, n = odshost_message_count(call_); i < n; ++i) {
        OdsMessage message{};
        odshost_get_message(call_, i, &message);
        out.push_back({message.type, message.number, message.severity, message.state,
                       std::string(message.text, static_cast<size_t>(message.textLength))});
    }
    return out;
}

std::vector<std::string> OdsCall::Texts() const
{
    std::vector<std::string> out;
    for (const ReceivedMessage& message : Messages()) out.push_back(message.text);
    return out;
}

std::vector<OdsDone> OdsCall::Dones() const
{
    std::vector<OdsDone> out;
    for (int i = 0, n = odshost_done_count(call_); i < n; ++i) {
        OdsDone done{};
        odshost_get_done(call_, i, &done);
        out.push_back(done);
    }
    return out;
}

std::vector<ReceivedResultSet> OdsCall::ResultSets() const
{
    std::vector<ReceivedResultSet> out;
    for (int s = 0, n = odshost_result_set_count(call_); s < n; ++s) {
        ReceivedResultSet set{};
        odshost_get_result_set(call_, s, &set.info);
        for (int c = 0; c < set.info.columns; ++c) {
            OdsColumn column{};
            odshost_get_column(call_, s, c, &column);
            set.columns.push_back(
                {std::string(column.name, static_cast<size_t>(column.nameLength)), column.type, column.maxLength});
        }
        for (int r = 0; r < set.info.rows; ++r) {
            std::vector<ReceivedValue> row;
            for (int c = 0; c < set.info.columns; ++c) {
                OdsValue value{};
                odshost_get_value(call_, s, r, c, &value);
                const uint8_t* bytes = static_cast<const uint8_t*>(value.data);
                row.push_back({value.isNull != 0, std::vector<uint8_t>(bytes, bytes + value.length)});
            }
            set.rows.push_back(std::move(row));
        }
        out.push_back(std::move(set));
    }
    return out;
}
