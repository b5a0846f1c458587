#include "platform/proxy_setting.h"

bool MachineProxySetting(std::string& proxy, std::string& bypass)
{
    proxy.clear();
    bypass.clear();
    return false;
}
