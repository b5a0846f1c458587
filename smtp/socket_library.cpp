#include "smtp/socket_library.h"

#include "platform/sockets.h"

namespace {

constexpr uint16_t kSocketsVersion = 0x0002; // 2.0

// Constant-initialised, so it exists before any call and is never destroyed
// before the unload hook.
SocketLibrary library;

} // namespace

bool SocketLibrary::Startup()
{
    if (started.load()) return true;
    if (SocketsStartup(kSocketsVersion) != 0) return false;
    // Two calls that both found the flag clear each started once; the extra start is
    // returned here so that the single Cleanup at unload balances the count.
    if (started.exchange(true)) SocketsCleanup();
    return true;
}

bool SocketLibrary::Cleanup()
{
    if (!started.load()) return true;
    if (SocketsCleanup() != 0) return false;
    started.store(false);
    return true;
}

SocketLibrary& TheSocketLibrary() { return library; }
