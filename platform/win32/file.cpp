#include "platform/file.h"

// Only disk files are opened. Device names and device spaces are refused
// before CreateFileW, since opening or reading a device (a serial port, a
// console) can wait for ever; a directory before it as well, so that it reads
// as what it is rather than as "access denied". What the name does not show
// (a named pipe, a device under a file name) the opened handle shows: it must
// be a disk file that is not a directory.
#include <windows.h>

#include "platform/device_path.h"

namespace {
HANDLE AsHandle(IoHandle file) { return reinterpret_cast<HANDLE>(file); }
IoHandle AsIoHandle(HANDLE file) { return reinterpret_cast<IoHandle>(file); }
const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

bool IsDirectory(const char16_t* path)
{
    DWORD attributes = GetFileAttributesW(AsWide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDiskFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The handle when it is a disk file; otherwise it is closed and the open fails.
IoHandle KeepDiskFile(HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE) return kInvalidIoHandle;
    if (!IsDiskFile(file)) {
        CloseHandle(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return kInvalidIoHandle;
    }
    return AsIoHandle(file);
}

bool RefusedByName(const char16_t* path)
{
    if (!path || !(NamesWindowsDevice(path) || IsDirectory(path))) return false;
    SetLastError(ERROR_BAD_FILE_TYPE);
    return true;
}
} // namespace

IoHandle OpenFileForReading(const char16_t* path, FileShare share)
{
    if (RefusedByName(path)) return kInvalidIoHandle;
    DWORD mode = share == FileShare::Read ? FILE_SHARE_READ : 0;
    return KeepDiskFile(
        CreateFileW(AsWide(path), GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

IoHandle CreateFileForOverlappedWriting(const char16_t* path)
{
    if (RefusedByName(path)) return kInvalidIoHandle;
    return KeepDiskFile(CreateFileW(AsWide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
}

bool GetFileSize64(IoHandle file, uint64_t& size)
{
    LARGE_INTEGER value;
    if (!GetFileSizeEx(AsHandle(file), &value)) return false;
    size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

bool ReadFromFile(IoHandle file, void* buffer, uint32_t length, uint32_t& received)
{
    DWORD got = 0;
    BOOL ok = ReadFile(AsHandle(file), buffer, length, &got, nullptr);
    received = got;
    return ok != FALSE;
}

bool CloseFile(IoHandle file) { return CloseHandle(AsHandle(file)) != FALSE; }

bool PathHasAttributes(const char16_t* path)
{
    return path && GetFileAttributesW(AsWide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool PathNamesNonFile(const char16_t* path) { return path && (NamesWindowsDevice(path) || IsDirectory(path)); }
