// The call's view of the database server: its parameters, two properties of
// the calling session, and messages to the client. Every operation goes through
// the six Open Data Services operations of front/ods.h; nothing here decides
// what a call does with what it reads.
//
// Message texts reach the client in the session's code page (property 36);
// when that property is unavailable no message is sent at all and the client
// receives the completion status 3 (more to come, and an error) instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "front/message_format.h"

struct SRV_PROC;

class CXpBase {
public:
    explicit CXpBase(SRV_PROC* handle) : handle_(handle) {}
    virtual ~CXpBase() { handle_ = nullptr; }
    CXpBase(const CXpBase&) = delete;
    CXpBase& operator=(const CXpBase&) = delete;

    // For the operations of a result set (front/result_set.h).
    SRV_PROC* Handle() const { return handle_; }

protected:
    SRV_PROC* handle_;
};

// Room for a parameter name: 127 characters and a terminator.
constexpr int kParamNameCapacity = 128;

class CXpParameter : public CXpBase {
public:
    explicit CXpParameter(SRV_PROC* handle) : CXpBase(handle) {}
    ~CXpParameter() override = default;

    int GetParamCount();
    // The name in the session's code page as UTF-16. Without property 36 the
    // buffer stays as it is and the result is false. A name longer than 127
    // characters comes back cut to 127 with the result false.
    bool GetParamName(int position, char16_t (&buffer)[kParamNameCapacity]);
    bool IsStringParam(int position);
    bool IsIntegerParam(int position);
    // The whole value, however long, up to its first zero unit; 8-bit values
    // are widened from the system's ANSI code page. The value is emptied first.
    // False only when the host answered the copy of the data with anything but
    // 1 (what it copied is kept); a parameter that the host cannot describe
    // leaves the value empty and gives true.
    bool GetStringParam(int position, std::u16string& value);
    // The value's bytes as the host stores them, little-endian from the lowest
    // byte into eight zeroed bytes: values of up to four bytes as a signed
    // 32-bit number (so 1- and 2-byte values without sign extension), longer
    // ones whole. True when the host answered the copy with 1. False, without
    // a copy, for a parameter that the host cannot describe (the value is left
    // as it was) or that holds more than eight bytes (the value becomes 0).
    bool GetIntegerParam(int position, int64_t& value);

    void ReportMessage(uint32_t id, std::initializer_list<MessageArg> args = {});
    void ReportError(uint32_t code);
    // A catalogue message without arguments, its text and bytes in buffers on
    // the stack: the last try of a call whose report failed, when the heap may
    // be what failed. False when no message went out.
    bool ReportMessageInPlace(uint32_t id);
};

class CXpProperty : public CXpBase {
public:
    explicit CXpProperty(SRV_PROC* handle) : CXpBase(handle) {}
    ~CXpProperty() override = default;

    bool IsSysAdmin();
};

int SendClientMessage(SRV_PROC* handle, int type, int32_t number, int severity, int state,
                      const char16_t* procedureName, int line, const char16_t* text);

// The code page of the session as property 36 gives it, read like atol.
int32_t ParseDecimalLikeAtol(const char* text);
