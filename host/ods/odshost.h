// The host side of the stand-in Open Data Services library: what a program that
// plays the database server (xprun, the tests) uses to set up one call of a
// procedure and to read back what the procedure sent: messages, completions and
// result sets. The procedure itself sees only the operations of front/ods.h.
// Indexes here count from 0 (a result set's column 0 is the procedure's column 1).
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
    const char* text; // bytes as sent in the session's code page (terminated here for convenience)
    int textLength;
};

struct OdsDone {
    int status;
    int info;
    int32_t count;
};

struct OdsResultSet {
    int columns;
    int rows;
    int closed; // 1 once srv_senddone ended it; `done` is that completion
    OdsDone done;
};

struct OdsColumn {
    const char* name; // as described, in the session's code page; not terminated by the sender
    int nameLength;
    int type;      // the destination type code (front/ods_codes.h)
    int maxLength; // bytes
};

struct OdsValue {
    int isNull;
    const void* data; // text as sent (8-bit or UTF-16LE), integers little-endian
    int length;       // bytes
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

// The result sets, in the order they began (with their first srv_describe).
ODSHOST_API int odshost_result_set_count(SRV_PROC* call);
ODSHOST_API int odshost_get_result_set(SRV_PROC* call, int set, OdsResultSet* info);
ODSHOST_API int odshost_get_column(SRV_PROC* call, int set, int column, OdsColumn* info);
ODSHOST_API int odshost_get_value(SRV_PROC* call, int set, int row, int column, OdsValue* value);

// The calls of the result-set operations that the stand-in refused, as the
// server would, and why the last one was refused ("" when none was).
ODSHOST_API int odshost_refusal_count(SRV_PROC* call);
ODSHOST_API const char* odshost_last_refusal(SRV_PROC* call);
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
