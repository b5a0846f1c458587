#include "platform/content_type.h"

#include <new>
#include <vector>
#include <windows.h>

#include "platform/types.h"

namespace {

struct KeyCloser {
    HKEY key;
    ~KeyCloser() { RegCloseKey(key); }
};

} // namespace

uint32_t QueryExtensionContentType(const char16_t* extension, std::u16string& type)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<const wchar_t*>(extension), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
    KeyCloser closer{key};

    DWORD valueType = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key, L"Content Type", nullptr, &valueType, nullptr, &size);
    if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
    if (valueType != REG_SZ) return kErrorInvalidData;
    try {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        status =
            RegQueryValueExW(key, L"Content Type", nullptr, &valueType, reinterpret_cast<BYTE*>(data.data()), &got);
        if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
        if (valueType != REG_SZ) return kErrorInvalidData;
        // A stored string usually carries its terminator; the text ends at the first one.
        size_t length = 0;
        size_t units = got / sizeof(wchar_t);
        while (length < units && data[length] != L'\0') ++length;
        type.assign(reinterpret_cast<const char16_t*>(data.data()), length);
    } catch (const std::bad_alloc&) {
        return kErrorOutOfMemory;
    }
    return kErrorSuccess;
}
