// The charset names that label the caller's text: the multi-language
// service's web charset name for a code page.
#include "mime/charset.h"

#include <cstring>

#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"
#include "platform/locale.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

bool CopyCharsetName(char (&field)[kCharsetFieldSize], const char* name, size_t length)
{
    if (length >= kCharsetFieldSize) return false;
    std::memcpy(field, name, length + 1);
    return true;
}

// IMultiLanguage2 takes the language of the thread's locale, which the first
// interface cannot; the service answers through whichever it offers.
HResult LookUpCodePage(IMultiLanguage* service, uint32_t codePage, MIMECPINFO& info)
{
    void* second = nullptr;
    if (service->QueryInterface(kIidIMultiLanguage2, &second) >= 0 && second) {
        MultiLanguage2Ptr multiLanguage2(static_cast<IMultiLanguage2*>(second));
        return multiLanguage2->GetCodePageInfo(codePage, ThreadLocaleLanguage(), &info);
    }
    return service->GetCodePageInfo(codePage, &info);
}

} // namespace

bool CharsetForCodePage(char (&field)[kCharsetFieldSize], uint32_t codePage, IMultiLanguage* service)
{
    if (!service) {
        if (codePage != kCodePageAnsi && codePage != kCodePageLatin1) return false;
        return CopyCharsetName(field, kDefaultCharset, std::strlen(kDefaultCharset));
    }
    codePage = ResolveAnsiCodePage(codePage);

    MIMECPINFO info;
    std::memset(&info, 0, sizeof info);
    if (LookUpCodePage(service, codePage, info) != kSOk) return false;
    // The name is the service's: it is kept to its field even if it filled it.
    info.wszWebCharset[kMaxMimeCsetName - 1] = u'\0';

    NarrowString name;
    ToNarrow(info.wszWebCharset, ConversionCodePage(), name);
    if (name.IsAbsent() || name.Failed()) return false;
    return CopyCharsetName(field, name.c_str(), name.size());
}
