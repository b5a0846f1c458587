// Small mails per second in one process: THREADS threads each call the
// procedure again and again for SECONDS seconds (a call under way then finishes), as the database server's worker threads would, every
// call sending one short text mail to the server named. Prints one line:
//   threads=N calls=M seconds=S calls_per_second=R failures=F
// The library is loaded before the clock starts, so start-up is not counted.
//
// usage: xpbench LIBRARY HOST PORT THREADS SECONDS [com]
//   com (Windows): each thread keeps COM initialised around its calls, as a
//   host whose worker threads use COM themselves would; the procedure's own
//   initialisation per call is then a count.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "front/ods_codes.h"
#include "host/ods/odshost.h"

namespace {

using ProcedureFunction = int (*)(SRV_PROC*);

ProcedureFunction LoadProcedure(const char* path)
{
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
    return library ? reinterpret_cast<ProcedureFunction>(
                         reinterpret_cast<void*>(GetProcAddress(library, "quillpost_sendmail")))
                   : nullptr;
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<ProcedureFunction>(dlsym(library, "quillpost_sendmail")) : nullptr;
#endif
}

// An nvarchar value as the server hands it out: UTF-16LE, here from ASCII text.
std::vector<uint8_t> Utf16(const std::string& text)
{
    std::vector<uint8_t> out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> Int32(int value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

struct Parameter {
    std::string name;
    std::vector<uint8_t> value;
    uint8_t type = kOdsTypeNVarChar;
};

// One call's parameters: the same short mail every time.
std::vector<Parameter> MailParameters(const std::string& host, const std::string& port)
{
    return {
        {"@from", Utf16("bench@example.com")},
        {"@to", Utf16("sink@example.com")},
        {"@subject", Utf16("Nightly report")},
        {"@message", Utf16("The nightly job finished without errors.")},
        {"@server", Utf16(host)},
        {"@port", Int32(std::atoi(port.c_str())), kOdsTypeInt},
    };
}

bool CallOnce(ProcedureFunction procedure, const std::vector<Parameter>& parameters)
{
    SRV_PROC* call = odshost_create_call();
    for (const Parameter& p : parameters) {
        odshost_add_param(call, p.name.c_str(), p.type, p.value.data(), static_cast<uint32_t>(p.value.size()), 0);
    }
    int result = procedure(call);
    odshost_destroy_call(call);
    return result == 0;
}

// COM kept initialised on a worker thread for its lifetime, when asked for.
class ThreadCom {
public:
    explicit ThreadCom(bool keep)
    {
#ifdef _WIN32
        initialised_ = keep && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
#endif
    }
    ~ThreadCom()
    {
#ifdef _WIN32
        if (initialised_) CoUninitialize();
#endif
    }
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;

private:
    bool initialised_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: xpbench LIBRARY HOST PORT THREADS SECONDS [com]\n");
        return 2;
    }
    ProcedureFunction procedure = LoadProcedure(argv[1]);
    if (!procedure) {
        std::fprintf(stderr, "xpbench: cannot load quillpost_sendmail from %s\n", argv[1]);
        return 2;
    }
    const std::vector<Parameter> parameters = MailParameters(argv[2], argv[3]);
    const int threads = std::atoi(argv[4]);
    const double duration = std::atof(argv[5]);
    const bool keepCom = argc == 7 && std::string(argv[6]) == "com";

    std::atomic<int> failures{0};
    std::atomic<int> total{0};
    auto start = std::chrono::steady_clock::now();
    auto end = start +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(duration));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            ThreadCom com(keepCom);
            while (std::chrono::steady_clock::now() < end) {
                if (!CallOnce(procedure, parameters)) ++failures;
                ++total;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("threads=%d calls=%d seconds=%.3f calls_per_second=%.1f failures=%d\n", threads, total.load(), seconds,
                total.load() / seconds, failures.load());
    return failures.load() == 0 ? 0 : 1;
}
