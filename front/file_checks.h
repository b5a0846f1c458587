// The files that the parameters name (@attachment, @attachments, @messagefile,
// @dumpmsg, @tls_cafile) must be regular disk files: anything else (a directory, a device, a
// FIFO, a pipe) could hold the call for ever or send without end, so it is
// refused before the server is contacted, with message 116 naming the
// parameter and the path. A file that cannot be opened for another reason
// (no access, held by another process) is reported with the system's text of
// its error code, after message 117 with the path for an attachment. Every
// refusal ends the call.
#pragma once

#include <cstdint>
#include <string>

class CXpParameter;

// Refuses a path whose name or kind, seen without opening it, is not a regular file.
void RequireRegularFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path);

// Reports why opening the path failed with `code`, and ends the call.
[[noreturn]] void FailOpeningFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path,
                                  uint32_t code);

// Opens the path, which RequireRegularFile has passed and which exists, as an
// attachment is read (read sharing) and closes it again; a file that cannot be
// opened is reported with message 117 naming the parameter and the path, then
// the system's text:
// the part reopens it whenever the message is written, so a list of any
// length holds no file open while it is composed.
void RequireReadableFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path);

// @tls_cafile, when given, before any connection: a regular file (116), that
// exists (107), that opens (117 and the system's text) and holds no more than
// the TLS channel reads of it (133 with the limit).
void RequireTlsCaFile(CXpParameter& context, const std::u16string& path);
