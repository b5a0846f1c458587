// The peer's progress through what was sent, from the TCP statistics that
// SIO_TCP_INFO gives on Windows 10 1703 and later (Wine 8 does not answer it).
// The library is built for older systems too, whose headers hide the call, so
// its code and record are written out here; on a system without it the call
// fails and nothing counts as progress.
#include "platform/sockets.h"

#include <winsock2.h>
#include <windows.h>

namespace {

constexpr DWORD kSioTcpInfo = IOC_INOUT | IOC_VENDOR | 39; // SIO_TCP_INFO

// TCP_INFO_v0.
struct TcpInfoV0 {
    int state;
    ULONG mss;
    ULONG64 connectionTimeMs;
    BOOLEAN timestampsEnabled;
    ULONG rttUs;
    ULONG minRttUs;
    ULONG bytesInFlight;
    ULONG cwnd;
    ULONG sndWnd;
    ULONG rcvWnd;
    ULONG rcvBuf;
    ULONG64 bytesOut;
    ULONG64 bytesIn;
    ULONG bytesReordered;
    ULONG bytesRetrans;
    ULONG fastRetrans;
    ULONG dupAcksIn;
    ULONG timeoutEpisodes;
    UCHAR synRetrans;
};

} // namespace

bool AcknowledgedBytes(IoHandle socket, uint64_t& acknowledged)
{
    DWORD version = 0;
    TcpInfoV0 info{};
    DWORD returned = 0;
    if (WSAIoctl(static_cast<SOCKET>(socket), kSioTcpInfo, &version, sizeof version, &info, sizeof info, &returned,
                 nullptr, nullptr) != 0 ||
        returned < sizeof info) {
        return false;
    }
    acknowledged = info.bytesOut - info.bytesInFlight;
    return true;
}
