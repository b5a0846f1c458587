// Code-page conversions over ICU converters, with the results of the Windows calls:
// unknown code pages fail with 87, a destination too small with 122, characters
// that a code page lacks become "?" on the way out, one for each UTF-16 unit.
// The system's best-fit replacements (a letter for the same letter with an
// accent) are not reproduced: what the code page lacks is always a "?".
#include "platform/text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "platform/errors.h"
#include "platform/posix/code_pages.h"
#include "platform/types.h"

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The system's default character stands for every UTF-16 unit that a code page
// lacks, so a character outside the Basic Multilingual Plane becomes "??".
// The "?" goes through the converter, which keeps a stateful encoding
// (ISO-2022-JP, HZ) in step.
void SubstitutePerUnit(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t length, UChar32,
                       UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    static const UChar kMarks[2] = {u'?', u'?'};
    const UChar* marks = kMarks;
    ucnv_cbFromUWriteUChars(args, &marks, kMarks + (length > 1 ? 2 : 1), 0, status);
}

bool IsUnicodeCodePage(uint32_t codePage) { return codePage == kCodePageUtf8; }

constexpr uint32_t kCodePageHz = 52936;

// HZ text must end in ASCII mode (RFC 1843), but ICU leaves the last "~}" out
// when a text ends in GB mode. `text` has room for two more bytes.
int32_t EndHzInAscii(char* text, int32_t length)
{
    // In GB mode a "~" can only start an escape: no GB2312 lead byte is 0x7E.
    bool gb = false;
    for (int32_t i = 0; i < length; i += (gb || text[i] == '~') ? 2 : 1) {
        if (text[i] != '~' || i + 1 >= length) continue;
        if (!gb && text[i + 1] == '{') {
            gb = true;
        } else if (gb && text[i + 1] == '}') {
            gb = false;
        }
    }
    if (!gb) return length;
    text[length] = '~';
    text[length + 1] = '}';
    return length + 2;
}

Converter OpenConverter(const CodePageEntry* entry)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(entry->converter, &status));
    if (U_FAILURE(status)) return nullptr;
    // UTF-8 keeps ICU's U+FFFD for a lone surrogate, as the system writes it.
    if (!IsUnicodeCodePage(entry->codePage)) {
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(converter.get(), SubstitutePerUnit, nullptr, nullptr, nullptr, &status);
    }
    return converter;
}

// Opening a converter by name costs more than most conversions it does, so
// each thread keeps the converters it has opened, one per code page, for its
// lifetime. A converter serves one conversion at a time and is reset before
// each, so no state of a stateful encoding carries from one text into the next.
class ThreadConverters {
public:
    UConverter* For(uint32_t codePage)
    {
        const CodePageEntry* entry = FindCodePage(codePage);
        if (!entry) return nullptr;
        for (Slot& slot : slots_) {
            if (slot.entry == entry) return Reset(slot.converter.get());
        }
        Converter opened = OpenConverter(entry);
        if (!opened) return nullptr;
        try {
            slots_.push_back(Slot{entry, std::move(opened)});
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return slots_.back().converter.get();
    }

private:
    static UConverter* Reset(UConverter* converter)
    {
        ucnv_reset(converter);
        return converter;
    }

    struct Slot {
        const CodePageEntry* entry;
        Converter converter;
    };
    std::vector<Slot> slots_;
};

UConverter* ConverterFor(uint32_t codePage)
{
    thread_local ThreadConverters converters;
    return converters.For(codePage);
}

int LengthOf(const char16_t* text)
{
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// Copies a finished conversion out with the capacity rules of the Windows calls.
template <typename Unit>
int Deliver(const Unit* result, int length, Unit* destination, int capacity)
{
    if (capacity == 0) return length;
    if (length > capacity) {
        SetLastErrorCode(kErrorInsufficientBuffer);
        return 0;
    }
    std::memcpy(destination, result, sizeof(Unit) * static_cast<size_t>(length));
    return length;
}

} // namespace

uint32_t SystemAnsiCodePage()
{
    static const uint32_t codePage = [] {
        const char* setting = std::getenv("QP_ANSI_CODEPAGE");
        long value = setting ? std::strtol(setting, nullptr, 10) : 0;
        return value > 0 ? static_cast<uint32_t>(value) : 1252u;
    }();
    return codePage;
}

int WideToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* destination, int capacity)
{
    if (!source || sourceLength < -1 || sourceLength == 0 || capacity < 0 || (capacity > 0 && !destination)) {
        SetLastErrorCode(kErrorInvalidParameter);
        return 0;
    }
    UConverter* converter = ConverterFor(codePage);
    if (!converter) {
        SetLastErrorCode(kErrorInvalidParameter);
        return 0;
    }
    int length = sourceLength == -1 ? LengthOf(source) + 1 : sourceLength;
    std::string out(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter))) + 2,
                    '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t produced = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                       reinterpret_cast<const UChar*>(source), length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        SetLastErrorCode(kErrorNoUnicodeTranslation);
        return 0;
    }
    if (FindCodePage(codePage)->codePage == kCodePageHz) produced = EndHzInAscii(out.data(), produced);
    return Deliver(out.data(), produced, destination, capacity);
}

int MultiByteToWide(uint32_t codePage, const char* source, int sourceLength, char16_t* destination, int capacity)
{
    if (!source || sourceLength < -1 || sourceLength == 0 || capacity < 0 || (capacity > 0 && !destination)) {
        SetLastErrorCode(kErrorInvalidParameter);
        return 0;
    }
    UConverter* converter = ConverterFor(codePage);
    if (!converter) {
        SetLastErrorCode(kErrorInvalidParameter);
        return 0;
    }
    int length = sourceLength == -1 ? static_cast<int>(std::strlen(source)) + 1 : sourceLength;
    std::u16string out(static_cast<size_t>(length) * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t produced = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                     source, length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        SetLastErrorCode(kErrorNoUnicodeTranslation);
        return 0;
    }
    return Deliver(out.data(), produced, destination, capacity);
}
