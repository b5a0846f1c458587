// Files on the server's disk, opened with the share modes that the library relies on.
// Only regular disk files are opened: a directory, a device, a pipe or a FIFO is
// refused with kErrorBadFileType, and the open itself never waits (a FIFO without
// a writer, a serial port), so no such path can hold the calling thread.
// On POSIX, "no sharing" and "read sharing" are advisory locks (flock), so they
// hold against every opener that locks: this library, the tests, and tools that lock.
// Every failure sets the last error code to the Windows code of the cause.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

enum class FileShare : uint32_t { None = 0, Read = 1 };

// An existing disk file opened for synchronous reads, shared with others as
// `share` says: what CreateFileW(path, GENERIC_READ, share, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL) does. Device names are refused before the open, and
// the opened handle must be a disk file. kInvalidIoHandle on failure.
IoHandle OpenFileForReading(const char16_t* path, FileShare share);

// A file created or replaced, shared with nobody, written through
// OverlappedWrite: what CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS,
// FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED) does. kInvalidIoHandle on failure.
IoHandle CreateFileForOverlappedWriting(const char16_t* path);

// The size of the open file in bytes, as GetFileSizeEx gives it.
bool GetFileSize64(IoHandle file, uint64_t& size);

// Up to `length` bytes in one synchronous read, 0 at the end of the file: what
// ReadFile without an overlapped record does.
bool ReadFromFile(IoHandle file, void* buffer, uint32_t length, uint32_t& received);

// ReadFromFile again and again until `length` bytes have arrived or a read
// returns none (the file has ended); `filled` says how many arrived. A read
// that fails ends it with false and that read's last error, except a failure
// with ERROR_MORE_DATA, which counts as a read of the bytes it reports (a disk
// file never reports it). Whether a short result is a fault is the caller's rule.
bool ReadUntilFull(IoHandle file, void* buffer, uint32_t length, uint32_t& filled);

// The whole of a small file, opened as OpenFileForReading does (read
// sharing), in `bytes`. A file of more than `limit` bytes, or one that grows
// past it while it is read, fails with kErrorFileTooLarge; every other failure
// with the code of the call that failed.
bool ReadWholeFile(const char16_t* path, uint64_t limit, std::string& bytes);

// Closes the handle, as CloseHandle does; the handle is gone even when it fails.
bool CloseFile(IoHandle file);

// The path names an existing file or directory: GetFileAttributesW succeeds for it.
bool PathHasAttributes(const char16_t* path);

// The path names something other than a regular disk file, seen without
// opening it: a device name or device space (Windows), or an existing
// directory, FIFO, socket or device node. A path that does not exist names
// none of these. The opens above check the opened handle as well, which also
// catches what a name does not show.
bool PathNamesNonFile(const char16_t* path);

// An open file handle, closed when it goes out of scope.
class ScopedFile {
public:
    explicit ScopedFile(IoHandle handle) : handle_(handle) {}
    ~ScopedFile()
    {
        if (handle_ != kInvalidIoHandle) CloseFile(handle_);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    IoHandle Get() const { return handle_; }
    bool IsOpen() const { return handle_ != kInvalidIoHandle; }

private:
    IoHandle handle_;
};
