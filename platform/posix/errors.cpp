// Last error per thread, and our own table of the system's texts for the codes
// that the library can produce: the Windows wording, with the CR LF that
// FormatMessageW leaves at the end of each text.
#include "platform/errors.h"

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

thread_local uint32_t lastError = 0;

struct MessageText {
    uint32_t code;
    const char* text;
};

constexpr MessageText kMessageTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {21, "The device is not ready."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {267, "The directory name is invalid."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1460, "This operation returned because the timeout period expired."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending on a datagram socket using a sendto call) no address was supplied."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {0x80004005u, "Unspecified error"},
};

const char* FindMessageText(uint32_t code)
{
    for (const MessageText& entry : kMessageTexts) {
        if (entry.code == code) return entry.text;
    }
    return nullptr;
}

} // namespace

uint32_t LastErrorCode() { return lastError; }

void SetLastErrorCode(uint32_t code) { lastError = code; }

bool SystemMessageText(uint32_t code, std::u16string& text)
{
    text.clear();
    const char* found = FindMessageText(code);
    // An HRESULT made from a system code (facility 7) carries that code's text.
    if (!found && (code & 0xFFFF0000u) == 0x80070000u) found = FindMessageText(code & 0xFFFFu);
    if (!found) return false;
    text = WidenText(kCodePageUtf8, found);
    text += u"\r\n";
    return true;
}

uint32_t ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EWOULDBLOCK: return kErrorSharingViolation;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return 206;
    case ENOSPC: return 112;
    case EPIPE: return 109;
    case ECONNRESET: return kWsaEConnReset;
    case ECONNREFUSED: return kWsaEConnRefused;
    case ETIMEDOUT: return kWsaETimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH: return kWsaEHostUnreach;
    case ENOTCONN: return kWsaENotConn;
    case ENOTSOCK: return kWsaENotSock;
    case EAFNOSUPPORT: return kWsaEAfNoSupport;
    case EINPROGRESS: return kWsaEWouldBlock;
    default: return 1; // ERROR_INVALID_FUNCTION: no closer Windows code
    }
}

uint32_t SetLastErrorFromErrno()
{
    uint32_t code = ErrorFromErrno(errno);
    SetLastErrorCode(code);
    return code;
}
