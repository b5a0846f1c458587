// The machine's proxy for outgoing HTTP, for a request that was not told one.
//
// Windows: WinHttpGetDefaultProxyConfiguration, the setting that `netsh
// winhttp set proxy` writes; `proxy` and `bypass` are its lists as they stand.
// POSIX has no machine-wide setting of that kind: there is none.
#pragma once

#include <string>

// True when the machine names a proxy; the lists in UTF-8.
bool MachineProxySetting(std::string& proxy, std::string& bypass);
