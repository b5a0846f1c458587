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
        OnLibraryUnload();
        // While the process ends (reserved set) no module may be freed.
        if (!reserved) ReleaseMultiLanguageModule();
        RecordModuleHandle(nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
