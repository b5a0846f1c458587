// The multi-language service's module, kept mapped for the library's lifetime.
// COM maps mlang.dll when a call first creates the service and unmaps it again
// when the call uninitialises COM; one reference of our own, taken at the
// first creation, keeps it mapped across calls, and is given back when the
// library is unloaded.
#pragma once

// Takes the library's one reference to the module, once.
void KeepMultiLanguageModule();

// Gives it back. Only on an unload by FreeLibrary: while the process ends,
// another module may already have run its termination code.
void ReleaseMultiLanguageModule();
