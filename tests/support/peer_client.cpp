#include "tests/support/peer_client.h"

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "smtp/socket_library.h"

PeerClient::PeerClient(uint16_t port, uint32_t waitLimit)
{
    EXPECT_TRUE(TheSocketLibrary().Startup());
    SocketAddressIpv4 address;
    address.port = HostToNetworkShort(port);
    address.address = 0x0100007F; // 127.0.0.1 in network order on a little-endian machine
    socket_ = CreateOverlappedStreamSocket(kAfInet);
    void* event = CreateNetworkEvent();
    EXPECT_EQ(SelectConnectEvent(socket_, event), 0);
    EXPECT_NE(StartConnect(socket_, &address, sizeof address), 0);
    EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
    EXPECT_TRUE(WaitForNetworkEvent(event, 5000));
    EXPECT_EQ(ConnectEventError(socket_), 0u);
    CloseNetworkEvent(event);
    record.event = CreateIoEvent();
    record.waitLimit = waitLimit;
}

PeerClient::~PeerClient()
{
    CloseSocket(socket_);
    CloseIoEvent(record.event);
}
