// What the file calls of both platforms share: reading until a buffer is full,
// and reading a small file whole.
#include "platform/file.h"

#include "platform/errors.h"

#include <string>

bool ReadUntilFull(IoHandle file, void* buffer, uint32_t length, uint32_t& filled)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    filled = 0;
    while (filled < length) {
        uint32_t received = 0;
        if (!ReadFromFile(file, bytes + filled, length - filled, received) && LastErrorCode() != kErrorMoreData) {
            return false;
        }
        if (received == 0) break;
        filled += received;
    }
    return true;
}

bool ReadWholeFile(const char16_t* path, uint64_t limit, std::string& bytes)
{
    bytes.clear();
    ScopedFile file(OpenFileForReading(path, FileShare::Read));
    uint64_t size = 0;
    if (!file.IsOpen() || !GetFileSize64(file.Get(), size)) return false;
    if (size > limit) {
        SetLastErrorCode(kErrorFileTooLarge);
        return false;
    }
    // Read to its end, not to the size read above: a file that grew since is
    // seen to be too large rather than cut.
    char piece[64 * 1024];
    for (;;) {
        uint32_t filled = 0;
        if (!ReadUntilFull(file.Get(), piece, sizeof piece, filled)) return false;
        bytes.append(piece, filled);
        if (bytes.size() > limit) {
            SetLastErrorCode(kErrorFileTooLarge);
            return false;
        }
        if (filled < sizeof piece) return true;
    }
}
