// The six Open Data Services operations that the procedure uses, as the
// database server's opends60 library offers them. The library imports them by
// ordinal only (see opends60_imports.def); the names are for the source.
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
// Ordinal 41: a completion status to the client.
ODS_API int srv_senddone(SRV_PROC* srvproc, uint16_t status, uint16_t info, int32_t count);
}
