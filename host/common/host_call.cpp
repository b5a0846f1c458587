#include "host/common/host_call.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/ods_codes.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>
#endif

namespace {

const char* gProgramName = "host";

struct TypeName {
    const char* name;
    uint8_t code;
};

constexpr TypeName kTypes[] = {
    {"nvarchar", kOdsTypeNVarChar},
    {"nchar", kOdsTypeNChar},
    {"varchar", kOdsTypeVarChar},
    {"char", kOdsTypeChar},
    {"bigvarchar", kOdsTypeBigVarChar},
    {"bigchar", kOdsTypeBigChar},
    {"int", kOdsTypeInt},
    {"smallint", kOdsTypeSmallInt},
    {"tinyint", kOdsTypeTinyInt},
    {"bigint", kOdsTypeBigInt},
    {"intn", kOdsTypeIntN},
    {"float", kOdsTypeFloat},
    {"datetime", kOdsTypeDateTime},
    {"bit", kOdsTypeBit},
    {"money", kOdsTypeMoney},
};

} // namespace

// ---- the platform's loader ----

#ifdef _WIN32
static std::string ProgramDirectory()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string wide(reinterpret_cast<char16_t*>(path), n);
    size_t slash = wide.find_last_of(u"\\/");
    return NarrowText(kCodePageUtf8, slash == std::u16string::npos ? u"." : wide.substr(0, slash));
}
constexpr const char* kDefaultLibrary = "quillpost.dll";
constexpr char kSeparator = '\\';

void* LoadProcedureLibrary(const std::string& path)
{
    std::u16string wide = FromUtf8(path);
    HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    if (!module) Fail("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    return module;
}
void* FindFunction(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
FILE* OpenOutputFile(const std::string& path)
{
    std::u16string wide = FromUtf8(path);
    FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"wb");
    if (!file) Fail("cannot write " + path);
    return file;
}
std::vector<std::string> Arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(NarrowText(kCodePageUtf8, reinterpret_cast<char16_t*>(wide[i])));
    LocalFree(wide);
    return out;
}
#else
static std::string ProgramDirectory()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return dirname(path);
}
constexpr const char* kDefaultLibrary = "libquillpost.so";
constexpr char kSeparator = '/';

void* LoadProcedureLibrary(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail("cannot load " + path + ": " + dlerror());
    return library;
}
void* FindFunction(void* library, const char* name) { return dlsym(library, name); }
FILE* OpenOutputFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("cannot write " + path);
    return file;
}
std::vector<std::string> Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
#endif

// ---- the parameters ----

namespace {

uint8_t TypeCode(const std::string& name)
{
    for (const TypeName& type : kTypes) {
        if (name == type.name) return type.code;
    }
    Fail("unknown type " + name);
}

int64_t ParseInteger(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno) Fail("not an integer: " + text);
    return value;
}

void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes that the server would hold for a value of the type.
std::vector<uint8_t> EncodeValue(uint8_t type, const std::string& text)
{
    std::vector<uint8_t> out;
    switch (type) {
    case kOdsTypeNVarChar:
    case kOdsTypeNChar: {
        std::u16string wide = FromUtf8(text);
        for (char16_t unit : wide) AppendLittleEndian(out, unit, 2);
        break;
    }
    case kOdsTypeVarChar:
    case kOdsTypeChar:
    case kOdsTypeBigVarChar:
    case kOdsTypeBigChar: {
        std::string narrow = NarrowText(kCodePageAnsi, FromUtf8(text));
        out.assign(narrow.begin(), narrow.end());
        break;
    }
    case kOdsTypeInt: AppendLittleEndian(out, static_cast<uint64_t>(ParseInteger(text)), 4); break;
    case kOdsTypeSmallInt: AppendLittleEndian(out, static_cast<uint64_t>(ParseInteger(text)), 2); break;
    case kOdsTypeTinyInt:
    case kOdsTypeBit: AppendLittleEndian(out, static_cast<uint64_t>(ParseInteger(text)), 1); break;
    case kOdsTypeBigInt: AppendLittleEndian(out, static_cast<uint64_t>(ParseInteger(text)), 8); break;
    case kOdsTypeIntN: {
        int64_t value = ParseInteger(text);
        int bytes = value >= 0 && value <= 255                 ? 1
                    : value >= INT16_MIN && value <= INT16_MAX ? 2
                    : value >= INT32_MIN && value <= INT32_MAX ? 4
                                                               : 8;
        AppendLittleEndian(out, static_cast<uint64_t>(value), bytes);
        break;
    }
    case kOdsTypeFloat: {
        double value = std::strtod(text.c_str(), nullptr);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        AppendLittleEndian(out, bits, 8);
        break;
    }
    case kOdsTypeMoney: {
        double value = std::strtod(text.c_str(), nullptr);
        AppendLittleEndian(out, static_cast<uint64_t>(static_cast<int64_t>(std::llround(value * 10000))), 8);
        break;
    }
    default: AppendLittleEndian(out, 0, 8); break; // datetime: the value is never read
    }
    return out;
}

} // namespace

void SetHostProgramName(const char* name) { gProgramName = name; }

[[noreturn]] void Fail(const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n", gProgramName, reason.c_str());
    std::exit(2);
}

std::u16string FromUtf8(const std::string& text) { return WidenText(kCodePageUtf8, text); }

std::string DefaultLibraryPath() { return ProgramDirectory() + kSeparator + kDefaultLibrary; }

void AddParameter(SRV_PROC* call, const std::string& argument, uint32_t sessionCodePage)
{
    size_t cut = argument.find_first_of(":=");
    if (cut == std::string::npos) Fail("a parameter needs \"=\": " + argument);
    std::string name = argument.substr(0, cut);
    uint8_t type = kOdsTypeNVarChar;
    size_t equals = argument.find('=', cut);
    if (equals == std::string::npos) Fail("a parameter needs \"=\": " + argument);
    if (argument[cut] == ':') type = TypeCode(argument.substr(cut + 1, equals - cut - 1));
    std::string value = argument.substr(equals + 1);
    bool isNull = argument[cut] == ':' && value == "NULL";
    std::string hostName = NarrowText(sessionCodePage, FromUtf8(name));
    std::vector<uint8_t> data = isNull ? std::vector<uint8_t>() : EncodeValue(type, value);
    odshost_add_param(call, hostName.c_str(), type, data.data(), static_cast<uint32_t>(data.size()), isNull);
}

// A message's text as one line of UTF-8: the line end that system texts carry is dropped.
std::string MessageLine(const OdsMessage& message, uint32_t sessionCodePage)
{
    // A session code page that cannot convert (99999, 1200, -1) gets the text in
    // the ANSI code page, which is how the library sends it then.
    std::string bytes(message.text, message.textLength);
    std::u16string wide = WidenText(sessionCodePage, bytes);
    if (wide.empty()) wide = WidenText(kCodePageAnsi, bytes);
    std::string text = NarrowText(kCodePageUtf8, wide);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}
