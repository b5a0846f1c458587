// xpcalls: plays a database server that makes several calls of one procedure
// one after another on one thread, as a batch does, for the tests of what one
// call leaves to the next.
//
//   xpcalls [--calls N] [--pause MS] [--reload] PROCEDURE [PARAM ...]
//
// PARAM as for xprun; {call} in a value stands for the call's number (from 1).
// --pause waits that long between calls. --reload loads the library before
// each call and unloads it after, and then prints "open N loaded yes|no": the
// number of the process's open descriptors (Linux; "-" elsewhere) and whether
// the library is still in the process. For each call it
// prints "call N: CODE", the messages sent, one line each, and the rows of its
// result sets, one JSON object each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#endif

#include "front/ods_codes.h"
#include "host/common/host_call.h"
#include "host/common/result_table.h"
#include "host/ods/odshost.h"

namespace {

using ProcedureFunction = int (*)(SRV_PROC*);

void UnloadLibrary(void* library)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

// Whether the library is still in the process after its unload (a thread's
// objects of its own may hold it there until the thread ends).
const char* StillLoaded(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return GetModuleHandleW(L"quillpost.dll") ? "yes" : "no";
#else
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return "no";
    dlclose(library);
    return "yes";
#endif
}

std::string OpenDescriptors()
{
#ifdef _WIN32
    return "-";
#else
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "-";
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return std::to_string(count - 3); // ".", ".." and the directory's own
#endif
}

std::string ForCall(std::string argument, int call)
{
    const std::string mark = "{call}";
    for (size_t at = argument.find(mark); at != std::string::npos; at = argument.find(mark, at)) {
        argument.replace(at, mark.size(), std::to_string(call));
    }
    return argument;
}

} // namespace

int main(int argc, char** argv)
{
    SetHostProgramName("xpcalls");
    std::vector<std::string> args = Arguments(argc, argv);
    int calls = 2;
    int pause = 0;
    bool reload = false;
    size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--reload") reload = true;
        else if (args[i] == "--calls" && i + 1 < args.size()) calls = std::atoi(args[++i].c_str());
        else if (args[i] == "--pause" && i + 1 < args.size()) pause = std::atoi(args[++i].c_str());
        else Fail("usage: xpcalls [--calls N] [--pause MS] [--reload] PROCEDURE [PARAM ...]");
    }
    if (i >= args.size()) Fail("no procedure named");
    const std::string procedureName = args[i++];
    const std::vector<std::string> parameters(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    void* library = nullptr;
    int failures = 0;
    for (int n = 1; n <= calls; ++n) {
        if (n > 1 && pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        if (!library) library = LoadProcedureLibrary(DefaultLibraryPath());
        auto procedure = reinterpret_cast<ProcedureFunction>(FindFunction(library, procedureName.c_str()));
        if (!procedure) Fail("the library exports no procedure " + procedureName);
        int code;
        {
            OdsHostCall call;
            odshost_set_property(call.Handle(), kOdsPropertySysAdmin, "FALSE");
            odshost_set_property(call.Handle(), kOdsPropertyCodePage, "1252");
            for (const std::string& parameter : parameters) AddParameter(call.Handle(), ForCall(parameter, n), 1252);
            code = procedure(call.Handle());
            std::printf("call %d: %d\n", n, code);
            for (int m = 0, count = odshost_message_count(call.Handle()); m < count; ++m) {
                OdsMessage message{};
                odshost_get_message(call.Handle(), m, &message);
                std::printf("%s\n", MessageLine(message, 1252).c_str());
            }
            for (const HostResultSet& set : ReadResultSets(call.Handle(), 1252))
                std::printf("%s", RowsAsJson(set).c_str());
        }
        if (code != 0) ++failures;
        if (reload) {
            UnloadLibrary(library);
            library = nullptr;
            std::printf("open %s loaded %s\n", OpenDescriptors().c_str(), StillLoaded(DefaultLibraryPath()));
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
