// Files over descriptors. The share modes of the Windows calls become flock
// locks taken without waiting: "no sharing" an exclusive lock, "read sharing"
// a shared one, so a second opener that locks fails with a sharing violation.
// Files are opened with O_NONBLOCK, so that a FIFO or a device cannot hold the
// open, and kept only when fstat shows a regular file; the flag is then
// cleared again (it means nothing for a regular file, but says what is meant).
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/file_path.h"

namespace {

// Closes a descriptor that is not a regular file, or clears O_NONBLOCK on one that is.
bool KeepRegularFile(int fd)
{
    struct stat info;
    uint32_t code = kErrorSuccess;
    if (fstat(fd, &info) != 0) code = ErrorFromErrno(errno);
    else if (!S_ISREG(info.st_mode)) code = kErrorBadFileType;
    if (code != kErrorSuccess) {
        ::close(fd);
        SetLastErrorCode(code);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// What the opening flags and the file's kind make of an open that failed: a
// directory opened for writing (EISDIR) and a FIFO that nobody reads or a
// device node without its device (ENXIO) are not regular files.
void SetLastErrorFromOpen()
{
    if (errno == EISDIR || errno == ENXIO) SetLastErrorCode(kErrorBadFileType);
    else SetLastErrorFromErrno();
}

IoHandle LockOrFail(int fd, int operation)
{
    if (flock(fd, operation | LOCK_NB) != 0) {
        uint32_t code = errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno);
        ::close(fd);
        SetLastErrorCode(code);
        return kInvalidIoHandle;
    }
    return fd;
}

} // namespace

std::string PosixPath(const char16_t* path)
{
    std::string out;
    if (!path) return out;
    for (const char16_t* p = path; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

IoHandle OpenFileForReading(const char16_t* path, FileShare share)
{
    std::string name = PosixPath(path);
    if (name.empty()) {
        SetLastErrorCode(kErrorPathNotFound);
        return kInvalidIoHandle;
    }
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        SetLastErrorFromOpen();
        return kInvalidIoHandle;
    }
    if (!KeepRegularFile(fd)) return kInvalidIoHandle;
    return LockOrFail(fd, share == FileShare::None ? LOCK_EX : LOCK_SH);
}

IoHandle CreateFileForOverlappedWriting(const char16_t* path)
{
    std::string name = PosixPath(path);
    if (name.empty()) {
        SetLastErrorCode(kErrorPathNotFound);
        return kInvalidIoHandle;
    }
    // The file is truncated only once the lock is held, so a file that another
    // opener holds keeps its content, as with a sharing violation on Windows.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        SetLastErrorFromOpen();
        return kInvalidIoHandle;
    }
    if (!KeepRegularFile(fd)) return kInvalidIoHandle;
    IoHandle handle = LockOrFail(fd, LOCK_EX);
    if (handle == kInvalidIoHandle) return handle;
    if (ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno();
        ::close(fd);
        return kInvalidIoHandle;
    }
    return handle;
}

bool GetFileSize64(IoHandle file, uint64_t& size)
{
    struct stat info;
    if (fstat(static_cast<int>(file), &info) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ReadFromFile(IoHandle file, void* buffer, uint32_t length, uint32_t& received)
{
    received = 0;
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), buffer, length);
        if (n >= 0) {
            received = static_cast<uint32_t>(n);
            return true;
        }
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
}

bool CloseFile(IoHandle file)
{
    if (::close(static_cast<int>(file)) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool PathHasAttributes(const char16_t* path)
{
    std::string name = PosixPath(path);
    struct stat info;
    if (name.empty() || ::stat(name.c_str(), &info) != 0) {
        if (name.empty()) SetLastErrorCode(kErrorPathNotFound);
        else SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool PathNamesNonFile(const char16_t* path)
{
    std::string name = PosixPath(path);
    struct stat info;
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}
