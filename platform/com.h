// Per-call start and stop of the component system on the calling thread
// (CoInitializeEx with the apartment model / CoUninitialize). On POSIX there is
// no component system; the stand-in keeps each thread's apartment and start
// count as COM does, so the front end's handling of a thread that is already
// in another apartment is the same code on both platforms.
#pragma once

#include "platform/types.h"

// The thread is already in another apartment (CoInitializeEx's RPC_E_CHANGED_MODE).
constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);

// S_OK on the thread's first start, S_FALSE (1) when the thread is already in
// the single-threaded apartment, kRpcEChangedMode when it is in the
// multithreaded one. Each start that succeeded (S_OK or S_FALSE) is undone by
// one ComUninitialize; a failed one must not be.
HResult ComInitialize();
void ComUninitialize();

// The thread joins the multithreaded apartment (COINIT_MULTITHREADED). The
// library never does; tests use it to play a server thread that another
// component has put there first.
HResult ComInitializeMultithreaded();

// The component system for one scope on the calling thread. A thread that
// another component has already put in the multithreaded apartment answers
// kRpcEChangedMode: the work can go on in that apartment, so the scope counts
// as usable, and it leaves the thread as it found it: only a start that
// succeeded is undone, when the scope ends by whatever way.
class ComScope {
public:
    ComScope() : started_(ComInitialize()) {}
    ~ComScope()
    {
        if (started_ >= 0) ComUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool Usable() const { return started_ >= 0 || started_ == kRpcEChangedMode; }
    HResult Result() const { return started_; }

private:
    HResult started_;
};
