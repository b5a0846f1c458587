// The shared object's constructor and destructor play DllMain's attach and detach.
#include <dlfcn.h>

#include "platform/library_load.h"
#include "platform/resources.h"

namespace {

__attribute__((constructor)) void AttachLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&AttachLibrary), &info)) RecordModuleHandle(info.dli_fbase);
    OnLibraryLoad();
}

__attribute__((destructor)) void DetachLibrary()
{
    // A destructor cannot tell dlclose from exit; the stand-in's stop is only
    // a count, harmless either way.
    OnLibraryUnload(false);
    RecordModuleHandle(nullptr);
}

} // namespace
