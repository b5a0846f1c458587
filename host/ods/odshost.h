// The host side of the stand-in Open Data Services library: what a program that
// plays the database server (xprun, the tests) uses to set up one call of a
// procedure and to read back what the procedure sent. The procedure itself sees
// only the six operations of front/ods.h.
//
// Everything a call holds lives in its own SRV_PROC and the library keeps no
// state between calls, so calls made on different threads at once (as xpstress
// makes them) need no lock; one call is used by one thread at a time.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifdef ODSHOST_BUILD
#define ODSHOST_API __declspec(dllexport)
#else
#define ODSHOST_API __declspec(dllimport)
#endif
#else
#define ODSHOST_API __attribute__((visibility("default")))
#endif

struct SRV_PROC;

struct OdsMessage {
    int type;
    int32_t number;
    int severity;
    int state;
    int line;
    const char* procedureName; // bytes as sent, not terminated by the sender; null when none
    int procedureNameLength;
    const char* text;          // bytes as sent in the session's code page (terminated here for convenience)
    int textLength;
};

struct OdsDone {
    int status;
    int info;
    int32_t count;
};

extern "C" {
// A new call with no parameters; property 31 reads "FALSE" and 36 reads "1252".
ODSHOST_API SRV_PROC* odshost_create_call(void);
ODSHOST_API void odshost_destroy_call(SRV_PROC* call);

// Appends a parameter. `name` is 8-bit text in the session's code page (null for
// none); `data` holds `length` bytes exactly as the server would hand them out.
ODSHOST_API void odshost_add_param(SRV_PROC* call, const char* name, uint8_t type, const void* data, uint32_t length,
                                   int isNull);

// Sets a session property's text; null makes it unavailable.
ODSHOST_API void odshost_set_property(SRV_PROC* call, int property, const char* text);

ODSHOST_API int odshost_message_count(SRV_PROC* call);
ODSHOST_API int odshost_get_message(SRV_PROC* call, int index, OdsMessage* message);
ODSHOST_API int odshost_done_count(SRV_PROC* call);
ODSHOST_API int odshost_get_done(SRV_PROC* call, int index, OdsDone* done);
}

// One call context owned for its lifetime, as the server makes one for each
// call that it hands to a procedure.
class OdsHostCall {
public:
    OdsHostCall() : call_(odshost_create_call()) {}
    ~OdsHostCall() { odshost_destroy_call(call_); }
    OdsHostCall(const OdsHostCall&) = delete;
    OdsHostCall& operator=(const OdsHostCall&) = delete;
    SRV_PROC* Handle() const { return call_; }

private:
    SRV_PROC* call_;
};
