// The peer's progress through what was sent, from the kernel's TCP statistics.
// Kept apart from sockets.cpp: the kernel's tcp.h does not mix with the C
// library's netinet/tcp.h.
#include "platform/sockets.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool AcknowledgedBytes(IoHandle socket, uint64_t& acknowledged)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return false;
    acknowledged = info.tcpi_bytes_acked;
    return true;
}
