// The stand-in of the database server's Open Data Services library: the
// operations that the procedure imports, over one call's parameters and
// properties set up by the host, and a record of what the procedure sent
// (its result sets are kept by host/ods/result_sets.h).
#define ODSHOST_BUILD
#include "host/ods/odshost.h"

#include "front/ods_codes.h"
#include "host/ods/result_sets.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#define ODS_EXPORT __declspec(dllexport)
#else
#define ODS_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Parameter {
    std::string name;
    uint8_t type;
    std::vector<uint8_t> data;
    bool isNull;
};

struct SentMessage {
    OdsMessage info;
    std::string procedureName;
    std::string text;
    bool hasProcedureName;
};

} // namespace

struct SRV_PROC {
    std::vector<Parameter> parameters;
    std::map<int, std::string> properties;
    std::vector<SentMessage> messages;
    std::vector<OdsDone> dones;
    StandInResults results;
};

namespace {

bool IsStringType(uint8_t type)
{
    return type == kOdsTypeVarChar || type == kOdsTypeChar || type == kOdsTypeBigVarChar || type == kOdsTypeBigChar ||
           type == kOdsTypeNVarChar || type == kOdsTypeNChar;
}

const Parameter* At(SRV_PROC* call, int n)
{
    if (!call || n < 1 || n > static_cast<int>(call->parameters.size())) return nullptr;
    return &call->parameters[static_cast<size_t>(n - 1)];
}

} // namespace

extern "C" {

ODS_EXPORT int srv_rpcparams(SRV_PROC* call) { return call ? static_cast<int>(call->parameters.size()) : -1; }

ODS_EXPORT uint8_t* srv_paramname(SRV_PROC* call, int n, int* length)
{
    static uint8_t empty[1] = {0};
    const Parameter* parameter = At(call, n);
    if (!parameter) {
        if (length) *length = -1;
        return nullptr;
    }
    if (length) *length = static_cast<int>(parameter->name.size());
    return parameter->name.empty() ? empty : reinterpret_cast<uint8_t*>(const_cast<char*>(parameter->name.c_str()));
}

ODS_EXPORT int srv_paraminfo(SRV_PROC* call, int n, uint8_t* type, uint32_t* maxLength, uint32_t* actualLength,
                             uint8_t* data, int* isNull)
{
    const Parameter* parameter = At(call, n);
    if (!parameter) return 0;
    uint32_t actual = parameter->isNull ? 0 : static_cast<uint32_t>(parameter->data.size());
    if (type) *type = parameter->type;
    if (maxLength) *maxLength = IsStringType(parameter->type) ? (actual > 8000 ? actual : 8000) : actual;
    if (actualLength) *actualLength = actual;
    if (isNull) *isNull = parameter->isNull ? 1 : 0;
    if (data && actual) std::memcpy(data, parameter->data.data(), actual);
    return 1;
}

ODS_EXPORT void* srv_pfieldex(SRV_PROC* call, int field, int* length)
{
    if (!call) return nullptr;
    auto found = call->properties.find(field);
    if (found == call->properties.end()) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = static_cast<int>(found->second.size());
    return const_cast<char*>(found->second.c_str());
}

ODS_EXPORT int srv_sendmsg(SRV_PROC* call, int type, int32_t number, uint8_t severity, uint8_t state,
                           const char* procedureName, int procedureNameLength, uint16_t line, const char* text,
                           int textLength)
{
    if (!call) return 0;
    SentMessage message{};
    message.hasProcedureName = procedureName != nullptr;
    if (procedureName && procedureNameLength > 0) message.procedureName.assign(procedureName, procedureNameLength);
    if (text && textLength > 0) message.text.assign(text, static_cast<size_t>(textLength));
    message.info = OdsMessage{type, number, severity, state, line, nullptr, procedureNameLength, nullptr, textLength};
    call->messages.push_back(std::move(message));
    return 1;
}

ODS_EXPORT int srv_senddone(SRV_PROC* call, uint16_t status, uint16_t info, int32_t count)
{
    if (!call) return 0;
    call->dones.push_back(OdsDone{status, info, count});
    call->results.Done(call->dones.back());
    return 1;
}

ODS_EXPORT int srv_describe(SRV_PROC* call, int colnumber, char* column_name, int namelen, int32_t desttype,
                            int32_t destlen, int32_t srctype, int32_t srclen, void* srcdata)
{
    if (!call) return kOdsFail;
    return call->results.Describe(colnumber, column_name, namelen, desttype, destlen, srctype, srclen, srcdata);
}

ODS_EXPORT int srv_setcollen(SRV_PROC* call, int column, int len)
{
    return call ? call->results.SetLength(column, len) : kOdsFail;
}

ODS_EXPORT int srv_setcoldata(SRV_PROC* call, int column, void* data)
{
    return call ? call->results.SetData(column, data) : kOdsFail;
}

ODS_EXPORT int srv_sendrow(SRV_PROC* call) { return call ? call->results.SendRow() : kOdsFail; }

ODSHOST_API SRV_PROC* odshost_create_call(void)
{
    SRV_PROC* call = new SRV_PROC;
    call->properties[kOdsPropertySysAdmin] = "FALSE";
    call->properties[kOdsPropertyCodePage] = "1252";
    return call;
}

ODSHOST_API void odshost_destroy_call(SRV_PROC* call) { delete call; }

ODSHOST_API void odshost_add_param(SRV_PROC* call, const char* name, uint8_t type, const void* data, uint32_t length,
                                   int isNull)
{
    Parameter parameter{name ? name : "", type, {}, isNull != 0};
    if (data && length) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        parameter.data.assign(bytes, bytes + length);
    }
    call->parameters.push_back(std::move(parameter));
}

ODSHOST_API void odshost_set_property(SRV_PROC* call, int property, const char* text)
{
    if (text) call->properties[property] = text;
    else call->properties.erase(property);
}

ODSHOST_API int odshost_message_count(SRV_PROC* call) { return static_cast<int>(call->messages.size()); }

ODSHOST_API int odshost_get_message(SRV_PROC* call, int index, OdsMessage* message)
{
    if (index < 0 || index >= static_cast<int>(call->messages.size()) || !message) return 0;
    const SentMessage& sent = call->messages[static_cast<size_t>(index)];
    *message = sent.info;
    message->procedureName = sent.hasProcedureName ? sent.procedureName.c_str() : nullptr;
    message->text = sent.text.c_str();
    message->textLength = static_cast<int>(sent.text.size());
    return 1;
}

ODSHOST_API int odshost_done_count(SRV_PROC* call) { return static_cast<int>(call->dones.size()); }

ODSHOST_API int odshost_get_done(SRV_PROC* call, int index, OdsDone* done)
{
    if (index < 0 || index >= static_cast<int>(call->dones.size()) || !done) return 0;
    *done = call->dones[static_cast<size_t>(index)];
    return 1;
}

namespace {

const StandInResultSet* SetAt(SRV_PROC* call, int set)
{
    if (!call || set < 0 || set >= static_cast<int>(call->results.Sets().size())) return nullptr;
    return &call->results.Sets()[static_cast<size_t>(set)];
}

} // namespace

ODSHOST_API int odshost_result_set_count(SRV_PROC* call) { return static_cast<int>(call->results.Sets().size()); }

ODSHOST_API int odshost_get_result_set(SRV_PROC* call, int set, OdsResultSet* info)
{
    const StandInResultSet* found = SetAt(call, set);
    if (!found || !info) return 0;
    *info = OdsResultSet{static_cast<int>(found->columns.size()), static_cast<int>(found->rows.size()),
                         found->closed ? 1 : 0, found->done};
    return 1;
}

ODSHOST_API int odshost_get_column(SRV_PROC* call, int set, int column, OdsColumn* info)
{
    const StandInResultSet* found = SetAt(call, set);
    if (!found || !info || column < 0 || column >= static_cast<int>(found->columns.size())) return 0;
    const StandInColumn& described = found->columns[static_cast<size_t>(column)];
    *info =
        OdsColumn{described.name.c_str(), static_cast<int>(described.name.size()), described.type, described.maxLength};
    return 1;
}

ODSHOST_API int odshost_get_value(SRV_PROC* call, int set, int row, int column, OdsValue* value)
{
    const StandInResultSet* found = SetAt(call, set);
    if (!found || !value || row < 0 || row >= static_cast<int>(found->rows.size()) || column < 0 ||
        column >= static_cast<int>(found->columns.size())) {
        return 0;
    }
    const StandInValue& sent = found->rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    *value = OdsValue{sent.isNull ? 1 : 0, sent.bytes.data(), static_cast<int>(sent.bytes.size())};
    return 1;
}

ODSHOST_API int odshost_refusal_count(SRV_PROC* call) { return call->results.RefusalCount(); }

ODSHOST_API const char* odshost_last_refusal(SRV_PROC* call) { return call->results.LastRefusal().c_str(); }

} // extern "C"
