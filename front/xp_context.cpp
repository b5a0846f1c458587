#include "front/xp_context.h"

#include <cstring>
#include <vector>

#include "front/ods.h"
#include "platform/errors.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "smtp/secret_text.h"

namespace {

// Room for a catalogue template: 1023 units and a terminator.
constexpr int kTemplateCapacity = 1024;
// Room for a template in any code page: four bytes a unit.
constexpr int kTemplateByteCapacity = 4 * kTemplateCapacity;

const char* SessionProperty(SRV_PROC* handle, int property)
{
    return static_cast<const char*>(srv_pfieldex(handle, property, nullptr));
}

bool IsStringType(uint8_t type)
{
    switch (type) {
    case kOdsTypeVarChar:
    case kOdsTypeChar:
    case kOdsTypeBigVarChar:
    case kOdsTypeBigChar:
    case kOdsTypeNVarChar:
    case kOdsTypeNChar: return true;
    default: return false;
    }
}

bool IsIntegerType(uint8_t type)
{
    switch (type) {
    case kOdsTypeIntN:
    case kOdsTypeTinyInt:
    case kOdsTypeSmallInt:
    case kOdsTypeInt:
    case kOdsTypeBigInt: return true;
    default: return false;
    }
}

bool IsWideType(uint8_t type) { return type == kOdsTypeNVarChar || type == kOdsTypeNChar; }

// Catalogue messages carry no number of their own; system texts carry their error code.
constexpr int32_t kCatalogueMessageNumber = 0;

// Every message of the procedure goes out as an error message of severity 0
// and state 0, without a procedure name, on line 0: only its number and text differ.
constexpr int kSeverity = 0;
constexpr int kState = 0;
constexpr int kLine = 0;

int SendProcedureMessage(SRV_PROC* handle, int32_t number, const char16_t* text)
{
    return SendClientMessage(handle, kOdsMessageError, number, kSeverity, kState, nullptr, kLine, text);
}

// The text converted in full, without a terminator, into `bytes` (empty when
// there is no text). False when the code page cannot convert it.
bool ToSessionBytes(uint32_t codePage, const char16_t* text, std::vector<char>& bytes)
{
    bytes.clear();
    if (!text || !*text) return true;
    int length = static_cast<int>(std::char_traits<char16_t>::length(text));
    int needed = WideToMultiByte(codePage, text, length, nullptr, 0);
    if (needed <= 0) return false;
    bytes.resize(static_cast<size_t>(needed));
    int written = WideToMultiByte(codePage, text, length, bytes.data(), needed);
    bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return written > 0;
}

// The procedure name and the text in the session's code page. A session code
// page that converts nothing (a number without a converter, UTF-16's 1200,
// -1) would send the message with an empty text; the ANSI code page converts
// every text, so the administrator still reads why the call failed.
void ToClientBytes(uint32_t sessionCodePage, const char16_t* procedureName, const char16_t* text,
                   std::vector<char>& name, std::vector<char>& body)
{
    if (ToSessionBytes(sessionCodePage, procedureName, name) && ToSessionBytes(sessionCodePage, text, body)) return;
    ToSessionBytes(kCodePageAnsi, procedureName, name);
    ToSessionBytes(kCodePageAnsi, text, body);
}

} // namespace

int32_t ParseDecimalLikeAtol(const char* text)
{
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int CXpParameter::GetParamCount() { return srv_rpcparams(handle_); }

bool CXpParameter::GetParamName(int position, char16_t (&buffer)[kParamNameCapacity])
{
    const char* codePageText = SessionProperty(handle_, kOdsPropertyCodePage);
    if (!codePageText) return false;
    uint32_t codePage = static_cast<uint32_t>(ParseDecimalLikeAtol(codePageText));
    int length = 0;
    const char* name = reinterpret_cast<const char*>(srv_paramname(handle_, position, &length));
    if (!name || !*name) {
        buffer[0] = u'\0';
        return name != nullptr;
    }
    char16_t converted[kParamNameCapacity];
    if (MultiByteToWide(codePage, name, -1, converted, kParamNameCapacity) > 0) {
        std::memcpy(buffer, converted, sizeof(converted));
        return true;
    }
    // Too long for the buffer: keep the first 127 characters for the message
    // that reports it; such a name matches no parameter.
    std::u16string whole = WidenText(codePage, name);
    size_t kept = whole.size() < kParamNameCapacity - 1 ? whole.size() : kParamNameCapacity - 1;
    std::memcpy(buffer, whole.data(), kept * sizeof(char16_t));
    buffer[kept] = u'\0';
    return false;
}

bool CXpParameter::IsStringParam(int position)
{
    uint8_t type = 0;
    uint32_t maxLength = 0, actualLength = 0;
    int isNull = 0;
    if (!srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, nullptr, &isNull)) return false;
    return IsStringType(type);
}

bool CXpParameter::IsIntegerParam(int position)
{
    uint8_t type = 0;
    uint32_t maxLength = 0, actualLength = 0;
    int isNull = 0;
    if (!srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, nullptr, &isNull)) return false;
    return IsIntegerType(type);
}

bool CXpParameter::GetStringParam(int position, std::u16string& value)
{
    value.clear();
    uint8_t type = 0;
    uint32_t maxLength = 0, actualLength = 0;
    int isNull = 0;
    if (!srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, nullptr, &isNull)) return true;

    // The value is fetched into room of its own length, so no value is ever cut
    // or written past its buffer; the terminator has a unit of its own.
    std::vector<uint8_t> data(static_cast<size_t>(actualLength) + 2, 0);
    int copied = srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, data.data(), &isNull);
    if (IsWideType(type)) {
        size_t units = actualLength / 2;
        value.resize(units);
        if (units) std::memcpy(&value[0], data.data(), units * sizeof(char16_t));
    } else {
        std::string narrow(reinterpret_cast<const char*>(data.data()),
                           std::strlen(reinterpret_cast<const char*>(data.data())));
        value = WidenText(kCodePageAnsi, narrow);
        ClearSecret(narrow);
    }
    size_t end = value.find(u'\0');
    if (end != std::u16string::npos) value.resize(end);
    // The value may be a password: the copies made on the way leave no trace.
    ClearSecret(data.data(), data.size());
    return copied == 1;
}

bool CXpParameter::GetIntegerParam(int position, int64_t& value)
{
    uint8_t bytes[8] = {};
    uint8_t type = 0;
    uint32_t maxLength = 0, actualLength = 0;
    int isNull = 0;
    // The host copies as many bytes as it holds; an integer of more than eight
    // (no server sends one) is not fetched, so it cannot run past the buffer.
    if (!srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, nullptr, &isNull)) return false;
    if (actualLength > sizeof bytes) {
        value = 0;
        return false;
    }
    int result = srv_paraminfo(handle_, position, &type, &maxLength, &actualLength, bytes, &isNull);
    uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | bytes[i];
    value =
        actualLength > 4 ? static_cast<int64_t>(raw) : static_cast<int64_t>(static_cast<int32_t>(raw & 0xFFFFFFFFu));
    return result == 1;
}

void CXpParameter::ReportMessage(uint32_t id, std::initializer_list<MessageArg> args)
{
    char16_t pattern[kTemplateCapacity] = {};
    if (LoadResourceString(id, pattern, kTemplateCapacity) <= 0) return;
    std::u16string text = FormatMessageText(pattern, args);
    SendProcedureMessage(handle_, kCatalogueMessageNumber, text.c_str());
}

bool CXpParameter::ReportMessageInPlace(uint32_t id)
{
    char16_t text[kTemplateCapacity] = {};
    int length = LoadResourceString(id, text, kTemplateCapacity);
    if (length <= 0) return false;
    const char* codePageText = SessionProperty(handle_, kOdsPropertyCodePage);
    if (!codePageText) {
        srv_senddone(handle_, kOdsDoneMore | kOdsDoneError, 0, 0);
        return true;
    }
    uint32_t codePage = static_cast<uint32_t>(ParseDecimalLikeAtol(codePageText));
    char body[kTemplateByteCapacity];
    int size = WideToMultiByte(codePage, text, length, body, kTemplateByteCapacity);
    if (size <= 0) size = WideToMultiByte(kCodePageAnsi, text, length, body, kTemplateByteCapacity);
    if (size <= 0) return false;
    return srv_sendmsg(handle_, kOdsMessageError, kCatalogueMessageNumber, kSeverity, kState, nullptr, 0, kLine, body,
                       size) != 0;
}

void CXpParameter::ReportError(uint32_t code)
{
    if (code == 0) code = LastErrorCode();
    if (code == 0) return;
    std::u16string text;
    SystemMessageText(code, text);
    SendProcedureMessage(handle_, static_cast<int32_t>(code), text.c_str());
}

bool CXpProperty::IsSysAdmin()
{
    const char* text = SessionProperty(handle_, kOdsPropertySysAdmin);
    return text && std::strcmp(text, "TRUE") == 0;
}

int SendClientMessage(SRV_PROC* handle, int type, int32_t number, int severity, int state,
                      const char16_t* procedureName, int line, const char16_t* text)
{
    const char* codePageText = SessionProperty(handle, kOdsPropertyCodePage);
    if (!codePageText) {
        srv_senddone(handle, kOdsDoneMore | kOdsDoneError, 0, 0);
        return 0;
    }
    uint32_t codePage = static_cast<uint32_t>(ParseDecimalLikeAtol(codePageText));
    std::vector<char> name, body;
    ToClientBytes(codePage, procedureName, text, name, body);
    return srv_sendmsg(handle, type, number, static_cast<uint8_t>(severity), static_cast<uint8_t>(state),
                       procedureName ? name.data() : nullptr, static_cast<int>(name.size()),
                       static_cast<uint16_t>(line), text ? body.data() : nullptr, static_cast<int>(body.size()));
}
