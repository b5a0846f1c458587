// WinHTTP is asked for its setting alone; no request goes through it.
#include "platform/proxy_setting.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/text.h"

namespace {

std::string Utf8Of(const wchar_t* text)
{
    if (!text) return std::string();
    return NarrowText(kCodePageUtf8, std::u16string(reinterpret_cast<const char16_t*>(text)));
}

} // namespace

bool MachineProxySetting(std::string& proxy, std::string& bypass)
{
    proxy.clear();
    bypass.clear();
    WINHTTP_PROXY_INFO info = {};
    if (!WinHttpGetDefaultProxyConfiguration(&info)) return false;
    bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy;
    if (named) {
        proxy = Utf8Of(info.lpszProxy);
        bypass = Utf8Of(info.lpszProxyBypass);
    }
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    return named && !proxy.empty();
}
