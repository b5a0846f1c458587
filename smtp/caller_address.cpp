#include "smtp/caller_address.h"

#include "mime/conversion_code_page.h"
#include "mime/header_bytes.h"
#include "smtp/envelope.h"

namespace {

bool Convert(const char16_t* text, NarrowString& out)
{
    ToNarrow(text, ConversionCodePage(), out);
    return !out.IsAbsent() && !out.Failed() && !HoldsLineBreakOrNul(out.c_str(), out.size());
}

} // namespace

bool ConvertCallerAddress(const char16_t* text, NarrowString& out)
{
    return Convert(text, out) && IsEnvelopeAddress(out.c_str(), out.size());
}

bool ConvertCallerRecipients(const char16_t* text, NarrowString& out)
{
    return Convert(text, out) && IsEnvelopeList(out.c_str());
}
