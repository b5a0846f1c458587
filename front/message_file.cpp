#include "front/message_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/xp_context.h"
#include "mime/conversion_code_page.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/types.h"
#include "platform/unicode_text.h"

namespace {

// The system's own words for the error of the last call that failed.
[[noreturn]] void FailWithLastError(CXpParameter& context)
{
    FailCallWithError(context, static_cast<uint32_t>(HResultFromError(LastErrorCode())));
}

void CheckSize(CXpParameter& context, const std::u16string& path, uint64_t size)
{
    if ((size >> 32) != 0 || static_cast<uint32_t>(size) > kMessageFileLimit)
        FailCall(context, kMsgMessageFileTooLarge, {path, static_cast<int32_t>(kMessageFileLimit)});
}

void ReadWhole(CXpParameter& context, const ScopedFile& file, uint8_t* buffer, uint32_t size)
{
    uint32_t total = 0;
    if (!ReadUntilFull(file.Get(), buffer, size, total)) FailWithLastError(context);
    if (total < size) FailCallWithError(context, static_cast<uint32_t>(kEHandleEof));
}

bool StartsWithByteOrderMark(const uint8_t* content, uint32_t size)
{
    return size >= 2 && content[0] == 0xFF && content[1] == 0xFE;
}

// A UTF-16 body loses its byte-order mark only: a file that the test takes as
// UTF-16 without a mark keeps its first character.
std::u16string Utf16Content(const uint8_t* content, uint32_t size)
{
    uint32_t skip = StartsWithByteOrderMark(content, size) ? 2 : 0;
    size_t units = (size - skip) / 2;
    std::u16string text(units, u'\0');
    if (units) std::memcpy(&text[0], content + skip, units * sizeof(char16_t));
    size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

std::u16string EightBitContent(CXpParameter& context, const uint8_t* content)
{
    const char* text = reinterpret_cast<const char*>(content);
    size_t length = std::strlen(text);
    if (length == 0) return {};
    uint32_t codePage = ConversionCodePage();
    int needed = MultiByteToWide(codePage, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) FailWithLastError(context);
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    MultiByteToWide(codePage, text, static_cast<int>(length), &wide[0], needed);
    return wide;
}

} // namespace

bool FileExists(const std::u16string& path) { return !path.empty() && PathHasAttributes(path.c_str()); }

std::u16string LoadMessageFile(CXpParameter& context, const std::u16string& path)
{
    // A device name is refused as such whether or not the system shows the device.
    RequireRegularFile(context, u"@messagefile", path);
    if (!FileExists(path)) FailCall(context, kMsgFileDoesNotExist, {u"@messagefile", path});
    ScopedFile file(OpenFileForReading(path.c_str(), FileShare::None));
    if (file.Get() == kInvalidIoHandle) FailOpeningFile(context, u"@messagefile", path, LastErrorCode());

    uint64_t size = 0;
    if (!GetFileSize64(file.Get(), size)) FailWithLastError(context);
    CheckSize(context, path, size);

    uint32_t length = static_cast<uint32_t>(size);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length + 2]);
    if (!buffer) FailCallWithError(context, static_cast<uint32_t>(kEOutOfMemory));
    ReadWhole(context, file, buffer.get(), length);
    buffer[length] = 0;
    buffer[length + 1] = 0;

    if (LooksLikeUtf16Text(buffer.get(), length)) return Utf16Content(buffer.get(), length);
    return EightBitContent(context, buffer.get());
}
