// xpstress: plays a database server that runs one procedure on many threads at
// once, as a server does for its many sessions. It loads the procedure library
// once, starts THREADS threads that each make CALLS calls one after another,
// every call with a call context of its own in the stand-in Open Data Services
// library, and reports how many calls failed and how many calls a second were made.
//
//   xpstress [--library FILE] [--threads N] [--calls M] [--sysadmin] [--codepage N]
//            [--rows-per-call R] PROCEDURE [PARAM ...]
//
// PARAM as for xprun. In a value, {thread} and {call} stand for the numbers
// of the thread (from 1) and of its call (from 1), so that every mail can be
// told apart where it arrives. A call fails when it returns other than 0; the
// first failures are printed with the messages they sent. A call fails too when
// the stand-in refused one of its result-set operations, and, with
// --rows-per-call, unless it sent exactly one result set of R rows ended by a
// completion that counts R rows. The exit code is 0 when no call failed, 1 otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "front/ods_codes.h"
#include "host/common/host_call.h"
#include "host/ods/odshost.h"

namespace {

using ProcedureFunction = int (*)(SRV_PROC*);

struct Options {
    std::string library;
    int threads = 16;
    int calls = 20;
    bool sysadmin = false;
    std::string codePage = "1252";
    int rowsPerCall = -1; // not checked
    std::string procedure;
    std::vector<std::string> parameters;
};

// How many failures are printed in full; the rest are only counted.
constexpr int kFailuresShown = 10;

void Usage()
{
    Fail("usage: xpstress [--library FILE] [--threads N] [--calls M] [--sysadmin] [--codepage N]\n"
         "                [--rows-per-call R] PROCEDURE [PARAM ...]\n"
         "PARAM as for xprun; {thread} and {call} in a value stand for the thread's and the call's number");
}

int CountFrom(const std::string& text, long least)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < least || value > 100000) Fail("not a count: " + text);
    return static_cast<int>(value);
}

int PositiveNumber(const std::string& text) { return CountFrom(text, 1); }

Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    size_t i = 0;
    auto value = [&]() -> const std::string& {
        if (++i == args.size()) Usage();
        return args[i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--library") options.library = value();
        else if (arg == "--threads") options.threads = PositiveNumber(value());
        else if (arg == "--calls") options.calls = PositiveNumber(value());
        else if (arg == "--sysadmin") options.sysadmin = true;
        else if (arg == "--codepage") options.codePage = value();
        else if (arg == "--rows-per-call") options.rowsPerCall = CountFrom(value(), 0);
        else if (arg.rfind("--", 0) == 0) Fail("unknown option " + arg);
        else break;
    }
    if (options.library.empty()) options.library = DefaultLibraryPath();
    if (i == args.size()) Usage();
    options.procedure = args[i++];
    options.parameters.assign(args.begin() + static_cast<long>(i), args.end());
    return options;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string ForCall(std::string argument, int thread, int call)
{
    ReplaceAll(argument, "{thread}", std::to_string(thread));
    ReplaceAll(argument, "{call}", std::to_string(call));
    return argument;
}

class Tally {
public:
    explicit Tally(uint32_t codePage) : codePage_(codePage) {}

    void Failed(int thread, int call, const std::string& why, SRV_PROC* context)
    {
        int seen = failures_.fetch_add(1) + 1;
        if (seen > kFailuresShown) return;
        std::string report = "thread " + std::to_string(thread) + " call " + std::to_string(call) + ": " + why + "\n";
        for (int i = 0, n = odshost_message_count(context); i < n; ++i) {
            OdsMessage message{};
            odshost_get_message(context, i, &message);
            report += "  " + MessageLine(message, codePage_) + "\n";
        }
        std::lock_guard<std::mutex> lock(print_);
        std::fputs(report.c_str(), stdout);
    }
    int Failures() const { return failures_.load(); }

private:
    uint32_t codePage_;
    std::atomic<int> failures_{0};
    std::mutex print_;
};

// Why the call's result sets are not what was asked for; empty when they are.
std::string ResultSetFault(SRV_PROC* call, int rowsPerCall)
{
    if (int refused = odshost_refusal_count(call)) {
        return std::to_string(refused) + " result-set operation(s) refused; the last: " + odshost_last_refusal(call);
    }
    if (rowsPerCall < 0) return {};
    int sets = odshost_result_set_count(call);
    if (sets != 1) return std::to_string(sets) + " result sets, not 1";
    OdsResultSet set{};
    odshost_get_result_set(call, 0, &set);
    if (set.rows != rowsPerCall) return std::to_string(set.rows) + " rows, not " + std::to_string(rowsPerCall);
    if (!set.closed || !(set.done.status & kOdsDoneCount) || set.done.count != rowsPerCall) {
        return "the result set's completion counts " + std::to_string(set.done.count) + " rows (status " +
               std::to_string(set.done.status) + "), not " + std::to_string(rowsPerCall);
    }
    return {};
}

void RunThread(const Options& options, ProcedureFunction procedure, uint32_t codePage, int thread, Tally& tally)
{
    for (int n = 1; n <= options.calls; ++n) {
        OdsHostCall call;
        odshost_set_property(call.Handle(), kOdsPropertySysAdmin, options.sysadmin ? "TRUE" : "FALSE");
        odshost_set_property(call.Handle(), kOdsPropertyCodePage, options.codePage.c_str());
        for (const std::string& parameter : options.parameters) {
            AddParameter(call.Handle(), ForCall(parameter, thread, n), codePage);
        }
        int code = procedure(call.Handle());
        std::string fault = ResultSetFault(call.Handle(), options.rowsPerCall);
        if (code != 0) tally.Failed(thread, n, "returned " + std::to_string(code), call.Handle());
        else if (!fault.empty()) tally.Failed(thread, n, fault, call.Handle());
    }
}

} // namespace

int main(int argc, char** argv)
{
    SetHostProgramName("xpstress");
    Options options = ParseOptions(Arguments(argc, argv));
    void* library = LoadProcedureLibrary(options.library);
    auto procedure = reinterpret_cast<ProcedureFunction>(FindFunction(library, options.procedure.c_str()));
    if (!procedure) Fail("the library exports no procedure " + options.procedure);
    uint32_t codePage = static_cast<uint32_t>(std::atol(options.codePage.c_str()));

    Tally tally(codePage);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(options.threads));
    for (int t = 1; t <= options.threads; ++t) {
        threads.emplace_back(RunThread, std::cref(options), procedure, codePage, t, std::ref(tally));
    }
    for (std::thread& thread : threads) thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long calls = static_cast<long>(options.threads) * options.calls;
    std::printf("threads %d, calls per thread %d, calls %ld, failed %d, seconds %.3f, calls/s %.1f\n", options.threads,
                options.calls, calls, tally.Failures(), seconds, seconds > 0 ? calls / seconds : 0.0);
    std::fflush(stdout);
    return tally.Failures() == 0 ? 0 : 1;
}
