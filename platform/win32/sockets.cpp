// Windows Sockets 2. The name lookup uses GetAddrInfoW: Wine has no
// name-service lookup calls (WSALookupServiceBeginW and its companions).
#include "platform/sockets.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/address_info.h"

namespace {

static_assert(sizeof(sockaddr_in) == sizeof(SocketAddressIpv4), "sockaddr_in layout");
static_assert(sizeof(sockaddr_in6) == sizeof(SocketAddress) && AF_INET6 == kAfInet6, "sockaddr_in6 layout");

SOCKET AsSocket(IoHandle socket) { return static_cast<SOCKET>(socket); }
LPWSTR AsWide(const char16_t* text) { return reinterpret_cast<LPWSTR>(const_cast<char16_t*>(text)); }

// A name lookup on a thread of its own, so that the caller's wait for it can be
// bounded: GetAddrInfoW has no time-out, and the overlapped GetAddrInfoExW that
// has one is not there to rely on (Wine 8 runs it but ignores the time-out and
// cannot cancel it). The block is shared by the caller and the thread, and freed
// by whichever lets go of it last; the thread holds a reference to this library,
// so that an unload while the name service is still silent does not take away
// the code that the thread runs.
struct LookupBlock {
    LONG references = 2;
    HMODULE module = nullptr;
    std::wstring name;
    int error = WSAHOST_NOT_FOUND;
    std::vector<SocketAddress> addresses;
};

void Release(LookupBlock* block)
{
    if (InterlockedDecrement(&block->references) == 0) delete block;
}

int AllAddresses(const wchar_t* name, std::vector<SocketAddress>& addresses)
{
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* result = nullptr;
    int error = GetAddrInfoW(name, nullptr, &hints, &result);
    if (error != 0) return error;
    if (!CollectAddresses(result, AF_INET6, addresses)) error = WSA_NOT_ENOUGH_MEMORY;
    else if (addresses.empty()) error = WSAHOST_NOT_FOUND;
    FreeAddrInfoW(result);
    return error;
}

DWORD WINAPI RunLookup(void* parameter)
{
    LookupBlock* block = static_cast<LookupBlock*>(parameter);
    block->error = AllAddresses(block->name.c_str(), block->addresses);
    HMODULE module = block->module;
    Release(block);
    FreeLibraryAndExitThread(module, 0);
}

} // namespace

int SocketsStartup(uint16_t version)
{
    WSADATA data;
    return WSAStartup(version, &data);
}

int SocketsCleanup() { return WSACleanup(); }

uint32_t LastSocketError() { return static_cast<uint32_t>(WSAGetLastError()); }

uint16_t HostToNetworkShort(uint16_t value) { return htons(value); }

int StringToIpv4Address(const char16_t* text, SocketAddressIpv4* address, int32_t* length)
{
    INT size = *length;
    int result = WSAStringToAddressW(AsWide(text), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(address), &size);
    *length = size;
    return result;
}

int StringToIpv6Address(const char16_t* text, SocketAddress* address)
{
    if (!text || !address) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    SocketAddress parsed;
    INT size = sizeof parsed;
    if (WSAStringToAddressW(AsWide(text), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&parsed), &size) != 0)
        return -1;
    *address = parsed;
    return 0;
}

int LookupAddresses(const char16_t* name, uint32_t milliseconds, std::vector<SocketAddress>& addresses)
{
    addresses.clear();
    LookupBlock* block = new (std::nothrow) LookupBlock;
    if (!block) return WSA_NOT_ENOUGH_MEMORY;
    block->name = reinterpret_cast<const wchar_t*>(name ? name : u"");
    // The thread's own reference to this library, given back as the thread ends.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunLookup),
                            &block->module)) {
        delete block;
        return static_cast<int>(GetLastError());
    }
    HANDLE thread = CreateThread(nullptr, 0, RunLookup, block, 0, nullptr);
    if (!thread) {
        DWORD error = GetLastError();
        FreeLibrary(block->module);
        delete block;
        return static_cast<int>(error);
    }
    bool finished = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    int error = finished ? block->error : WSAETIMEDOUT;
    if (error == 0) addresses.swap(block->addresses);
    Release(block);
    return error;
}

IoHandle CreateOverlappedStreamSocket(int family)
{
    return static_cast<IoHandle>(WSASocketW(family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED));
}

int DisableSendDelay(IoHandle socket)
{
    BOOL on = TRUE;
    return setsockopt(AsSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void* CreateNetworkEvent()
{
    WSAEVENT event = WSACreateEvent();
    return event == WSA_INVALID_EVENT ? nullptr : event;
}

bool CloseNetworkEvent(void* event) { return WSACloseEvent(event) != FALSE; }

int SelectConnectEvent(IoHandle socket, void* event) { return WSAEventSelect(AsSocket(socket), event, FD_CONNECT); }

int StartConnect(IoHandle socket, const void* address, int32_t length)
{
    return WSAConnect(AsSocket(socket), static_cast<const sockaddr*>(address), length, nullptr, nullptr, nullptr,
                      nullptr);
}

bool WaitForNetworkEvent(void* event, uint32_t milliseconds)
{
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

uint32_t ConnectEventError(IoHandle socket)
{
    WSANETWORKEVENTS events;
    std::memset(&events, 0, sizeof events);
    WSAEnumNetworkEvents(AsSocket(socket), nullptr, &events);
    return static_cast<uint32_t>(events.iErrorCode[FD_CONNECT_BIT]);
}

int GetLocalHostName(char* name, int32_t length) { return gethostname(name, length); }

int GetFullyQualifiedHostName(char* name, int32_t length)
{
    if (!name || length <= 0) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    DWORD size = static_cast<DWORD>(length);
    if (!GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size)) {
        WSASetLastError(static_cast<int>(GetLastError()));
        return -1;
    }
    return 0;
}

int GetLocalSocketAddress(IoHandle socket, LocalSocketAddress* address)
{
    if (!address) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    sockaddr_storage local{};
    int size = sizeof local;
    if (getsockname(AsSocket(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) return -1;
    if (!CopyLocalAddress<sockaddr_in, sockaddr_in6>(local, AF_INET6, address)) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return -1;
    }
    return 0;
}

int ShutdownSocket(IoHandle socket) { return shutdown(AsSocket(socket), SD_BOTH); }

int CloseSocket(IoHandle socket) { return closesocket(AsSocket(socket)); }
