// The parameter intake through the stand-in server: any list of parameters
// (names in the session's code page, any type code, any length, NULL or not)
// and any session code page. The intake alone runs, so no input reaches the
// network; an unknown or mistyped parameter ends the call with its message.
//
// Input: one byte of session set-up, then parameters until the input ends,
// each as [name length][name][type code][flags: 1 = NULL][length, 2 bytes LE][data].
#include <cstdint>
#include <string>
#include <vector>

#include "front/call_end.h"
#include "front/intake.h"
#include "front/ods_codes.h"
#include "front/xp_context.h"
#include "host/ods/odshost.h"

namespace {

// Property 36 as a server could give it; null: unavailable.
const char* const kCodePages[] = {"1252", "65001", "932", "1251", "0", "x", nullptr, "-1"};

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Empty() const { return p_ == end_; }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    std::vector<uint8_t> Bytes(size_t n)
    {
        if (n > static_cast<size_t>(end_ - p_)) n = static_cast<size_t>(end_ - p_);
        std::vector<uint8_t> out(p_, p_ + n);
        p_ += n;
        return out;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

void AddParameters(SRV_PROC* call, Input& input)
{
    while (!input.Empty()) {
        std::vector<uint8_t> name = input.Bytes(input.Byte());
        uint8_t type = input.Byte();
        bool isNull = input.Byte() & 1;
        size_t length = input.Byte();
        length |= static_cast<size_t>(input.Byte()) << 8;
        std::vector<uint8_t> value = input.Bytes(length);
        std::string nameText(name.begin(), name.end());
        odshost_add_param(call, nameText.c_str(), type, value.data(), static_cast<uint32_t>(value.size()), isNull);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    uint8_t setup = input.Byte();
    OdsHostCall call;
    odshost_set_property(call.Handle(), kOdsPropertyCodePage, kCodePages[setup & 7]);
    odshost_set_property(call.Handle(), kOdsPropertySysAdmin, setup & 8 ? "TRUE" : "FALSE");
    AddParameters(call.Handle(), input);

    CXpParameter context(call.Handle());
    SendMailArgs args;
    try {
        RunIntake(context, args);
    } catch (const CallEnd& end) {
        if (end.code != 0 && end.code != 1) __builtin_trap();
    }
    return 0;
}
