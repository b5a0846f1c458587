// Windows Sockets for the whole library: started once, by the first connection
// (never under the loader lock of the library's load), stopped when the library
// is unloaded while the process goes on. Calls on many threads may start it
// together: the flag is atomic, and a start that lost the race is given back.
// A failed start is tried again by the next connection.
#pragma once

#include <atomic>

class SocketLibrary {
public:
    constexpr SocketLibrary() = default;
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    // True when Windows Sockets is started.
    bool Startup();
    // True when Windows Sockets is stopped or was never started by this object.
    bool Cleanup();

private:
    std::atomic<bool> started{false};
};

// The one object of the library.
SocketLibrary& TheSocketLibrary();
