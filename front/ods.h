// The Open Data Services operations that the procedure uses, as the database
// server's opends60 library offers them. The six of the call itself (its
// parameters, its session and its messages) are imported by ordinal only; the
// four of a result set by name (see opends60_imports.def).
#pragma once

#include <cstdint>

#include "front/ods_codes.h"

struct SRV_PROC; // the server-process handle of one call, opaque to the library

#ifdef _WIN32
#define ODS_API __declspec(dllimport)
#else
#define ODS_API
#endif

extern "C" {
// Ordinal 40: the number of parameters of the call.
ODS_API int srv_rpcparams(SRV_PROC* srvproc);
// Ordinal 28: the 8-bit name of parameter n (positions from 1).
ODS_API uint8_t* srv_paramname(SRV_PROC* srvproc, int n, int* length);
// Ordinal 98: type, lengths and, with a buffer, a copy of the data of parameter n.
ODS_API int srv_paraminfo(SRV_PROC* srvproc, int n, uint8_t* type, uint32_t* maxLength, uint32_t* actualLength,
                          uint8_t* data, int* isNull);
// Ordinal 33: a property of the calling session as 8-bit text, or null.
ODS_API void* srv_pfieldex(SRV_PROC* srvproc, int field, int* length);
// Ordinal 42: a message to the client.
ODS_API int srv_sendmsg(SRV_PROC* srvproc, int type, int32_t number, uint8_t severity, uint8_t state,
                        const char* procedureName, int procedureNameLength, uint16_t line, const char* text,
                        int textLength);
// Ordinal 41: a completion status to the client; after a result set, with its
// row count and kOdsDoneCount.
ODS_API int srv_senddone(SRV_PROC* srvproc, uint16_t status, uint16_t info, int32_t count);

// By name: the columns and rows of a result set. Every column is described once,
// in order from 1, before the first row; the result is its number, or 0. For a
// variable-length or nullable type destlen is the most bytes a value may hold.
ODS_API int srv_describe(SRV_PROC* srvproc, int colnumber, char* column_name, int namelen, int32_t desttype,
                         int32_t destlen, int32_t srctype, int32_t srclen, void* srcdata);
// By name: the length in bytes of a column's next value; 0 sends NULL (an empty
// value cannot be sent). Fails for a fixed-length type that allows no NULL.
ODS_API int srv_setcollen(SRV_PROC* srvproc, int column, int len);
// By name: where a column's next value is; the bytes must stay until the next
// srv_setcoldata of the column or srv_senddone.
ODS_API int srv_setcoldata(SRV_PROC* srvproc, int column, void* data);
// By name: one row of every described column, as their lengths and data stand.
ODS_API int srv_sendrow(SRV_PROC* srvproc);
}
