// The module's load and unload hooks. The platform's entry point (DllMain, or
// the shared object's constructor and destructor) records the module handle and
// calls these; the library above the platform defines them. Both run under the
// system's loader lock on Windows: they must not load other libraries or wait
// for other threads.
#pragma once

void OnLibraryLoad();
// `processExiting`: the process is ending (DllMain's detach with a non-null
// reserved pointer), its other threads already gone; nothing needs cleaning up then.
void OnLibraryUnload(bool processExiting);
