#include "platform/tls_ca_file.h"

#include <cstdio>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/tls.h"
#include "platform/types.h"

bool ReadCaFile(const std::u16string& path, std::string& text, std::string& reason)
{
    if (ReadWholeFile(path.c_str(), kTlsCaFileLimit, text)) return true;
    uint32_t code = LastErrorCode();
    char number[96];
    if (code == kErrorFileTooLarge) {
        std::snprintf(number, sizeof number, "The CA file is larger than %llu bytes.",
                      static_cast<unsigned long long>(kTlsCaFileLimit));
        reason = number;
        return false;
    }
    std::u16string system;
    std::snprintf(number, sizeof number, " (error %lu)", static_cast<unsigned long>(code));
    reason = "The CA file cannot be read";
    reason += SystemMessageText(code, system) ? ": " + NarrowText(kCodePageUtf8, system) : std::string();
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    reason += number;
    return false;
}
