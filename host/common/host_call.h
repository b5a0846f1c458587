// What the command-line hosts share: loading a procedure library, reading
// their own command line, and setting up a call's parameters from arguments
// of the form @name=text, @name:TYPE=value, @name:TYPE=NULL, =text, :TYPE=value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/ods/odshost.h"

// The host's name for its messages ("xprun: ...").
void SetHostProgramName(const char* name);
[[noreturn]] void Fail(const std::string& reason);

std::u16string FromUtf8(const std::string& text);

// The procedure library beside the program: quillpost.dll or libquillpost.so.
std::string DefaultLibraryPath();
void* LoadProcedureLibrary(const std::string& path);
void* FindFunction(void* library, const char* name);
// A file written from the start, its name UTF-8; fails the program when it cannot be made.
FILE* OpenOutputFile(const std::string& path);
// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Appends the parameter that one argument describes; the name is given to the
// call in the session's code page, as the server would hand it out.
void AddParameter(SRV_PROC* call, const std::string& argument, uint32_t sessionCodePage);

// A message's text as one line of UTF-8: the line end that system texts carry is dropped.
std::string MessageLine(const OdsMessage& message, uint32_t sessionCodePage);
