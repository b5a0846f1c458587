// Basic vocabulary shared by every layer: I/O handles, time-out values and the
// Windows system error codes that the library produces or tests for. The codes
// have their Windows values on every platform; the POSIX layer maps errno to them.
#pragma once

#include <cstdint>

// A socket or file handle: a SOCKET or HANDLE on Windows, a descriptor on POSIX.
using IoHandle = intptr_t;
constexpr IoHandle kInvalidIoHandle = -1;

// A wait of this many milliseconds has no limit.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

using HResult = int32_t;

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorOutOfMemory = 14;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorDirectoryNotEmpty = 145;
// ERROR_BAD_FILE_TYPE: the path names a directory, a device, a pipe or a FIFO
// where a regular disk file is needed.
constexpr uint32_t kErrorBadFileType = 222;
constexpr uint32_t kErrorFileTooLarge = 223; // ERROR_FILE_TOO_LARGE
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr uint32_t kErrorInvalidFlags = 1004;
constexpr uint32_t kErrorTimeout = 1460;
constexpr uint32_t kWsaEFault = 10014;
constexpr uint32_t kWsaEInval = 10022;
constexpr uint32_t kWsaEWouldBlock = 10035;
constexpr uint32_t kWsaENotSock = 10038;
constexpr uint32_t kWsaEAfNoSupport = 10047;
constexpr uint32_t kWsaEConnReset = 10054;
constexpr uint32_t kWsaENotConn = 10057;
constexpr uint32_t kWsaETimedOut = 10060;
constexpr uint32_t kWsaEConnRefused = 10061;
constexpr uint32_t kWsaEHostUnreach = 10065;
constexpr uint32_t kWsaNotInitialised = 10093;
constexpr uint32_t kWsaHostNotFound = 11001;

// The HRESULT of a failed file operation: 0x80070000 with the low 16 bits of
// the system error code. A code of 0, or one that is already negative (an
// HRESULT), passes unchanged.
constexpr HResult HResultFromError(uint32_t code)
{
    return static_cast<int32_t>(code) <= 0 ? static_cast<HResult>(code)
                                           : static_cast<HResult>(0x80070000u | (code & 0xFFFFu));
}

constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kEHandleEof = static_cast<HResult>(0x80070026u);
