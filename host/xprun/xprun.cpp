// xprun: plays the database server for one call of an extended procedure.
// It loads the procedure library, sets up the call's parameters and session
// properties in the stand-in Open Data Services library, calls the procedure,
// prints every message it sent (one line each) and exits with its return code.
//
//   xprun [--library FILE] [--sysadmin] [--codepage N | --no-codepage] [--verbose] PROCEDURE [PARAM ...]
//   xprun [--library FILE] --xp-version
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/ods_codes.h"
#include "host/common/host_call.h"
#include "host/ods/odshost.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using XpVersionFunction = uint32_t (*)();
using ProcedureFunction = int (*)(SRV_PROC*);

struct Options {
    std::string library;
    bool sysadmin = false;
    bool codePageAvailable = true;
    std::string codePage = "1252";
    bool verbose = false;
    bool xpVersion = false;
    std::string procedure;
    std::vector<std::string> parameters;
};

void Usage()
{
    Fail("usage: xprun [--library FILE] [--sysadmin] [--codepage N | --no-codepage] [--verbose] PROCEDURE [PARAM ...]\n"
         "       xprun [--library FILE] --xp-version\n"
         "PARAM: @name=text | @name:TYPE=value | @name:TYPE=NULL | =text | :TYPE=value");
}

// ---- the command line ----

Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--library") {
            if (++i == args.size()) Usage();
            options.library = args[i];
        } else if (arg == "--sysadmin") {
            options.sysadmin = true;
        } else if (arg == "--codepage") {
            if (++i == args.size()) Usage();
            options.codePage = args[i];
            options.codePageAvailable = true;
        } else if (arg == "--no-codepage") {
            options.codePageAvailable = false;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--xp-version") {
            options.xpVersion = true;
        } else if (arg.rfind("--", 0) == 0) {
            Fail("unknown option " + arg);
        } else {
            break;
        }
    }
    if (options.library.empty()) options.library = DefaultLibraryPath();
    if (options.xpVersion) {
        if (i != args.size()) Usage();
        return options;
    }
    if (i == args.size()) Usage();
    options.procedure = args[i++];
    options.parameters.assign(args.begin() + static_cast<long>(i), args.end());
    return options;
}

void PrintReplies(SRV_PROC* call, const Options& options, uint32_t sessionCodePage)
{
    for (int i = 0, n = odshost_message_count(call); i < n; ++i) {
        OdsMessage message{};
        odshost_get_message(call, i, &message);
        std::string line = MessageLine(message, sessionCodePage);
        if (options.verbose) {
            std::printf("Msg %d, Level %d, State %d: %s\n", message.number, message.severity, message.state, line.c_str());
        } else {
            std::printf("%s\n", line.c_str());
        }
    }
    if (options.verbose) {
        for (int i = 0, n = odshost_done_count(call); i < n; ++i) {
            OdsDone done{};
            odshost_get_done(call, i, &done);
            std::printf("Done: status %d, info %d, count %d\n", done.status, done.info, done.count);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    SetHostProgramName("xprun");
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    Options options = ParseOptions(Arguments(argc, argv));
    void* library = LoadProcedureLibrary(options.library);
    auto version = reinterpret_cast<XpVersionFunction>(FindFunction(library, "__GetXpVersion"));
    if (!version) Fail("the library exports no __GetXpVersion");
    uint32_t xpVersion = version();
    if (options.xpVersion) {
        std::printf("0x%08X\n", xpVersion);
        return 0;
    }
    auto procedure = reinterpret_cast<ProcedureFunction>(FindFunction(library, options.procedure.c_str()));
    if (!procedure) Fail("the library exports no procedure " + options.procedure);

    uint32_t sessionCodePage = options.codePageAvailable ? static_cast<uint32_t>(std::atol(options.codePage.c_str())) : 0;
    SRV_PROC* call = odshost_create_call();
    odshost_set_property(call, kOdsPropertySysAdmin, options.sysadmin ? "TRUE" : "FALSE");
    odshost_set_property(call, kOdsPropertyCodePage, options.codePageAvailable ? options.codePage.c_str() : nullptr);
    for (const std::string& parameter : options.parameters) AddParameter(call, parameter, sessionCodePage);

    int code = procedure(call);
    PrintReplies(call, options, sessionCodePage);
    std::fflush(stdout);
    odshost_destroy_call(call);
    return code;
}
