// What the library does when the server loads and unloads it. Windows Sockets
// is not started here: its start loads helper libraries, which the loader lock
// held around the load hook forbids, so the first connection starts it
// (smtp/socket_library.h). It is stopped when the server unloads the library
// and goes on running, after every kept session's socket is closed; at
// process exit the system takes it down itself, and a stop then could wait on
// threads that are already gone.
#include "platform/library_load.h"

#include "smtp/session_pool.h"
#include "smtp/socket_library.h"

void OnLibraryLoad() {}

void OnLibraryUnload(bool processExiting)
{
    // Kept sessions are closed without a word: no exchange under the loader lock.
    DropKeptSessions();
    if (!processExiting) TheSocketLibrary().Cleanup();
}
