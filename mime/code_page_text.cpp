// The caller's UTF-16 text as bytes of a code page: through the
// multi-language service (EncodeForCodePage), or through the system's own
// wide-to-multibyte conversion (ToNarrow).
#include "mime/code_page_text.h"

#include <climits>
#include <new>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

// The service's own status codes other than plain success (S_FALSE: "the
// conversion is not supported") are no conversion either.
bool Converted(HResult result) { return result == kSOk; }

template <size_t Inline>
void ConvertToNarrow(const char16_t* text, uint32_t codePage, NarrowTextBuffer<Inline>& out)
{
    if (!text) {
        out.MarkAbsent();
        return;
    }
    size_t units = 0;
    while (text[units]) ++units;
    ++units; // the terminator is converted with the text
    if (units > static_cast<size_t>(INT_MAX / 2)) {
        SetLastErrorCode(kErrorNotEnoughMemory);
        out.Finish(0, false);
        return;
    }
    // Two bytes a character hold the text in every double-byte ANSI code page.
    int room = static_cast<int>(2 * units);
    char* buffer = out.Reserve(static_cast<size_t>(room));
    if (!buffer) {
        SetLastErrorCode(kErrorNotEnoughMemory);
        out.Finish(0, false);
        return;
    }
    int written = WideToMultiByte(codePage, text, -1, buffer, room);
    if (written == 0 && LastErrorCode() == kErrorInsufficientBuffer) {
        // A system whose ANSI code page is UTF-8 needs up to three bytes a
        // character; the text is then converted again into the room it needs
        // rather than lost.
        int needed = WideToMultiByte(codePage, text, -1, nullptr, 0);
        buffer = needed > 0 ? out.Reserve(static_cast<size_t>(needed)) : nullptr;
        if (!buffer && needed > 0) SetLastErrorCode(kErrorNotEnoughMemory);
        written = buffer ? WideToMultiByte(codePage, text, -1, buffer, needed) : 0;
    }
    out.Finish(written > 0 ? static_cast<size_t>(written) - 1 : 0, written > 0);
}

} // namespace

uint32_t ResolveAnsiCodePage(uint32_t codePage) { return codePage == kCodePageAnsi ? SystemAnsiCodePage() : codePage; }

template <size_t Inline>
char* NarrowTextBuffer<Inline>::Reserve(size_t bytes)
{
    if (bytes <= Inline) {
        heap_.reset();
        return inline_;
    }
    heap_.reset(new (std::nothrow) char[bytes]);
    return heap_.get();
}

template <size_t Inline>
void NarrowTextBuffer<Inline>::Finish(size_t length, bool ok)
{
    failed_ = !ok;
    size_ = ok ? length : 0;
    if (!ok) {
        heap_.reset();
        inline_[0] = '\0';
    }
}

template class NarrowTextBuffer<128>;
template class NarrowTextBuffer<261>;

bool EncodeForCodePage(IMultiLanguage* service, uint32_t codePage, const char16_t* text, std::string& result)
{
    result.clear();
    codePage = ResolveAnsiCodePage(codePage);
    if (!service || !text) return false;
    // An empty text converts to no bytes in every code page; some services
    // refuse to convert nothing, and an empty display name is still a name.
    if (!*text) return true;

    char16_t* source = const_cast<char16_t*>(text); // the service's signature is not const-correct
    uint32_t mode = 0;
    uint32_t size = 0;
    if (!Converted(service->ConvertStringFromUnicode(&mode, codePage, source, nullptr, nullptr, &size))) return false;

    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mode = 0;
    if (!Converted(service->ConvertStringFromUnicode(&mode, codePage, source, nullptr, bytes.data(), &size)))
        return false;
    if (size < bytes.size()) bytes.resize(size);
    result.swap(bytes);
    return true;
}

void ToNarrow(const char16_t* text, uint32_t codePage, NarrowString& out) { ConvertToNarrow(text, codePage, out); }

void ToNarrow(const char16_t* text, uint32_t codePage, NarrowFileName& out) { ConvertToNarrow(text, codePage, out); }
