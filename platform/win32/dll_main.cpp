#include <windows.h>

#include "platform/library_load.h"
#include "platform/resources.h"
#include "platform/win32/mlang_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        RecordModuleHandle(module);
        DisableThreadLibraryCalls(module);
        OnLibraryLoad();
        break;
    case DLL_PROCESS_DETACH:
        // A reserved pointer that is not null: the process is exiting (FreeLibrary
        // gives null), and then no module may be freed.
        OnLibraryUnload(reserved != nullptr);
        if (!reserved) ReleaseMultiLanguageModule();
        RecordModuleHandle(nullptr);
        break;
    default: break;
    }
    return TRUE;
}
