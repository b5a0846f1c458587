// The procedure's frame: the call context, the component system for the
// conversion service, the intake and the send sequence, and the one place where
// every failure ends up. Nothing escapes to the server's thread.
#include "front/procedure.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/intake.h"
#include "front/send_sequence.h"
#include "front/xp_context.h"
#include "platform/com.h"
#include "platform/errors.h"

namespace {

constexpr uint32_t kXpVersion = 0x07000000;

void ReportUnexpectedFailure(CXpParameter& context)
{
    uint32_t code = LastErrorCode();
    if (code != 0) context.ReportError(code);
    else context.ReportMessage(kMsgUnspecifiedError);
}

int RunCall(CXpParameter& context, CXpProperty& properties)
{
    CallClock::time_point start = CallClock::now();
    try {
        SendMailArgs args;
        RunIntake(context, args);
        return RunSendSequence(context, properties, args, start);
    } catch (const CallEnd& end) {
        return end.code;
    }
}

} // namespace

extern "C" uint32_t __GetXpVersion() { return kXpVersion; }

extern "C" int quillpost_sendmail(SRV_PROC* handle)
{
    CXpParameter context(handle);
    CXpProperty properties(handle);
    // The component system for the conversion service, for this call alone:
    // made before anything that can throw, so that it is given back on every
    // way out, a report that fails included.
    ComScope apartment;
    try {
        if (!apartment.Usable()) {
            context.ReportMessage(kMsgCoInitializeFailed);
            context.ReportError(static_cast<uint32_t>(apartment.Result()));
            return 1;
        }
        try {
            return RunCall(context, properties);
        } catch (...) {
            ReportUnexpectedFailure(context);
            return 1;
        }
    } catch (...) {
        // Reporting itself failed (no memory): one more try from buffers on the
        // stack, so that the caller still reads that the call failed, not only its code.
        try {
            context.ReportMessageInPlace(kMsgUnspecifiedError);
        } catch (...) {
        }
        return 1;
    }
}
