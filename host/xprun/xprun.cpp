// xprun: plays the database server for one call of an extended procedure.
// It loads the procedure library, sets up the call's parameters and session
// properties in the stand-in Open Data Services library, calls the procedure,
// prints every message it sent (one line each), then each result set it sent as
// a table, and exits with its return code. With --rows FILE every row of the
// result sets is also written to FILE as one JSON object per line.
//
//   xprun [--library FILE] [--sysadmin] [--codepage N | --no-codepage] [--verbose] [--rows FILE]
//         PROCEDURE [PARAM ...]
//   xprun [--library FILE] --xp-version
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/ods_codes.h"
#include "host/common/host_call.h"
#include "host/common/result_table.h"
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
    std::string rowsFile;
    std::string procedure;
    std::vector<std::string> parameters;
};

void Usage()
{
    Fail("usage: xprun [--library FILE] [--sysadmin] [--codepage N | --no-codepage] [--verbose] [--rows FILE]\n"
         "             PROCEDURE [PARAM ...]\n"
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
        } else if (arg == "--rows") {
            if (++i == args.size()) Usage();
            options.rowsFile = args[i];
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
            std::printf("Msg %d, Level %d, State %d: %s\n", message.number, message.severity, message.state,
                        line.c_str());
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

void PrintResultSets(SRV_PROC* call, const Options& options, uint32_t sessionCodePage)
{
    std::vector<HostResultSet> sets = ReadResultSets(call, sessionCodePage);
    for (const HostResultSet& set : sets) std::printf("\n%s", FormatTable(set).c_str());
    if (!options.rowsFile.empty()) {
        FILE* rows = OpenOutputFile(options.rowsFile);
        for (const HostResultSet& set : sets) std::fputs(RowsAsJson(set).c_str(), rows);
        std::fclose(rows);
    }
    // A call that the server would have refused is a fault of the procedure, not of the mail.
    if (int refused = odshost_refusal_count(call)) {
        std::fprintf(stderr, "xprun: %d result-set operation(s) refused; the last: %s\n", refused,
                     odshost_last_refusal(call));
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

    uint32_t sessionCodePage =
        options.codePageAvailable ? static_cast<uint32_t>(std::atol(options.codePage.c_str())) : 0;
    SRV_PROC* call = odshost_create_call();
    odshost_set_property(call, kOdsPropertySysAdmin, options.sysadmin ? "TRUE" : "FALSE");
    odshost_set_property(call, kOdsPropertyCodePage, options.codePageAvailable ? options.codePage.c_str() : nullptr);
    for (const std::string& parameter : options.parameters) AddParameter(call, parameter, sessionCodePage);

    int code = procedure(call);
    PrintReplies(call, options, sessionCodePage);
    PrintResultSets(call, options, sessionCodePage);
    std::fflush(stdout);
    odshost_destroy_call(call);
    return code;
}
