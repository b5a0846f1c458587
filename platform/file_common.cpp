// What the file calls of both platforms share: reading until a buffer is full.
#include "platform/file.h"

#include "platform/errors.h"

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
