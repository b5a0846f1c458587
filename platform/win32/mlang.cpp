#include "platform/mlang.h"

#include <atomic>

#include <objbase.h>

#include "platform/win32/mlang_module.h"

static_assert(sizeof(ComGuid) == sizeof(GUID), "ComGuid carries the bits of a GUID");
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 units are WCHARs");

namespace {

std::atomic<HMODULE> keptModule{nullptr};

} // namespace

void KeepMultiLanguageModule()
{
    if (keptModule.load(std::memory_order_acquire)) return;
    // A module that cannot be had now is only the slower way: COM maps it per call.
    HMODULE module = LoadLibraryW(L"mlang.dll");
    if (!module) return;
    HMODULE none = nullptr;
    // Two first calls at once: one reference is kept, the other given back.
    if (!keptModule.compare_exchange_strong(none, module, std::memory_order_acq_rel)) FreeLibrary(module);
}

void ReleaseMultiLanguageModule()
{
    HMODULE module = keptModule.exchange(nullptr, std::memory_order_acq_rel);
    if (module) FreeLibrary(module);
}

MultiLanguagePtr CreateMultiLanguage()
{
    KeepMultiLanguageModule();
    void* object = nullptr;
    HRESULT hr = CoCreateInstance(reinterpret_cast<const GUID&>(kClsidCMultiLanguage), nullptr, CLSCTX_ALL,
                                  reinterpret_cast<const GUID&>(kIidIMultiLanguage), &object);
    if (FAILED(hr)) return nullptr;
    return MultiLanguagePtr(static_cast<IMultiLanguage*>(object));
}
