// There is no component system on POSIX: the conversion service is an object of
// our own (platform/mlang.h), so nothing needs starting. What is kept is the
// bookkeeping that callers rely on: per thread, the apartment it joined and how
// many starts are still to be undone, with COM's answers.
#include "platform/com.h"

namespace {

constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;

enum class Apartment { None, Single, Multi };

thread_local Apartment joined = Apartment::None;
thread_local unsigned starts = 0;

HResult Join(Apartment wanted)
{
    if (starts != 0 && joined != wanted) return kRpcEChangedMode;
    if (starts++ != 0) return kSFalse;
    joined = wanted;
    return kSOk;
}

} // namespace

HResult ComInitialize() { return Join(Apartment::Single); }

HResult ComInitializeMultithreaded() { return Join(Apartment::Multi); }

void ComUninitialize()
{
    if (starts != 0 && --starts == 0) joined = Apartment::None;
}
