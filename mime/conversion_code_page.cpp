// The code page of the plain conversions, chosen once per process.
#include "mime/conversion_code_page.h"

#include <atomic>

#include "platform/locale.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

using CodePageRule = uint32_t (*)();

uint32_t ThreadAnsiCodePageRule() { return kCodePageThreadAnsi; }

uint32_t LocaleAnsiCodePageRule()
{
    // The locale gives its code page as decimal text of at most six characters.
    char16_t text[6] = {};
    int length = ThreadLocaleDefaultAnsiCodePage(text, 6);
    uint32_t codePage = 0;
    for (int i = 0; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        codePage = codePage * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    return codePage != 0 ? codePage : SystemAnsiCodePage();
}

CodePageRule ChooseConversionRule()
{
    // Systems before NT 5.0 have no thread code page to convert in.
    SystemVersion version = {};
    if (QuerySystemVersion(version) && version.platformId == kPlatformNt && version.majorVersion >= 5) {
        return ThreadAnsiCodePageRule;
    }
    return LocaleAnsiCodePageRule;
}

std::atomic<CodePageRule> recordedRule{nullptr};

} // namespace

uint32_t ConversionCodePage()
{
    CodePageRule rule = recordedRule.load(std::memory_order_acquire);
    if (!rule) {
        // Two first uses at once make the same choice; either record stands.
        rule = ChooseConversionRule();
        recordedRule.exchange(rule, std::memory_order_acq_rel);
    }
    return rule();
}
