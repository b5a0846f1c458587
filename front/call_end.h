// A call ends early by raising its return code; the procedure's frame catches
// it. FailCall reports why and ends the call in one: every refusal of a
// parameter, a file or a step goes out this way, so none is left reported
// without its end or ended without its report.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "front/xp_context.h"

struct CallEnd {
    int code;
};

[[noreturn]] inline void EndCall(int code) { throw CallEnd{code}; }

// The catalogue message `id` with its arguments, then the end of the call with 1.
[[noreturn]] inline void FailCall(CXpParameter& context, uint32_t id, std::initializer_list<MessageArg> args = {})
{
    context.ReportMessage(id, args);
    EndCall(1);
}

// The system's error `code` (an HRESULT) in the system's words, then the end of the call with 1.
[[noreturn]] inline void FailCallWithError(CXpParameter& context, uint32_t code)
{
    context.ReportError(code);
    EndCall(1);
}
