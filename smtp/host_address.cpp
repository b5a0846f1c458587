#include "smtp/host_address.h"

#include <new>

#include "platform/types.h"

int HostAddress::ResolveHost(const char16_t* host, uint16_t port, uint32_t milliseconds)
{
    // No name is no server: GetAddrInfoW would take it for the local machine.
    if (!host || *host == u'\0') {
        address = nullptr;
        addressLength = 0;
        return static_cast<int>(kWsaHostNotFound);
    }
    addressLength = sizeof(SocketAddressIpv4);
    if (StringToIpv4Address(host, &literal, &addressLength) == 0) {
        literal.port = HostToNetworkShort(port);
        address = &literal;
        return 0;
    }

    addressLength = 0;
    lookupResult.reset(new (std::nothrow) SocketAddressIpv4);
    if (!lookupResult) {
        address = nullptr;
        return static_cast<int>(kWsaEFault);
    }
    int error = LookupIpv4Address(host, lookupResult.get(), milliseconds);
    if (error != 0) {
        lookupResult.reset();
        address = nullptr;
        return error;
    }
    lookupResult->port = HostToNetworkShort(port);
    address = lookupResult.get();
    addressLength = sizeof(SocketAddressIpv4);
    return 0;
}

void HostAddress::Release()
{
    if (address == lookupResult.get()) address = nullptr;
    if (!address) addressLength = 0;
    lookupResult.reset();
}
