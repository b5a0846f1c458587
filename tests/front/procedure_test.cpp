// The procedure's frame on a server thread that is already in an apartment:
// another component may have started COM on the worker thread before us, in
// either apartment. The call must work there and leave the thread's starts as
// it found them.
#include "front/procedure.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "tests/support/ods_call.h"

namespace {

constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;

enum class Before { Nothing, SingleThreaded, Multithreaded };

struct Observed {
    int code = -1;
    std::vector<std::string> texts;
    HResult startAfterCall = -1; // the thread's apartment, read by starting it once more
};

// On a thread of its own: the apartment set up first, then one call, then a
// probe of what the call left behind.
Observed CallOnThreadIn(Before before)
{
    Observed seen;
    std::thread([&] {
        HResult own = kSOk;
        if (before == Before::SingleThreaded) own = ComInitialize();
        if (before == Before::Multithreaded) own = ComInitializeMultithreaded();
        EXPECT_EQ(own, kSOk);

        // The display name goes through the conversion service, so a call that
        // gets as far as the missing @to has used it in this apartment.
        OdsCall call;
        call.Text("@from", "f@example.com").Text("@from_name", "Jos\xC3\xA9").Int("@codepage", 28591);
        seen.code = call.Run();
        seen.texts = call.Texts();

        seen.startAfterCall = before == Before::SingleThreaded ? ComInitialize() : ComInitializeMultithreaded();
        if (seen.startAfterCall >= 0) ComUninitialize();
        if (before != Before::Nothing) ComUninitialize();
    }).join();
    return seen;
}

TEST(Procedure, RunsInTheApartmentItFindsAndLeavesTheThreadAsItWas)
{
    struct Case {
        const char* what;
        Before before;
        HResult startAfterCall; // S_OK: nothing left started; S_FALSE: the thread's own start still stands
    };
    const Case cases[] = {
        {"a thread without COM", Before::Nothing, kSOk},
        {"a thread in the single-threaded apartment", Before::SingleThreaded, kSFalse},
        {"a thread in the multithreaded apartment", Before::Multithreaded, kSFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Observed seen = CallOnThreadIn(c.before);
        EXPECT_EQ(seen.code, 1);
        EXPECT_EQ(seen.texts, std::vector<std::string>{"Error: parameter @to is not specified"});
        EXPECT_EQ(seen.startAfterCall, c.startAfterCall);
    }
}

} // namespace
