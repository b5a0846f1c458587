// Both interfaces of the multi-language service in one object, answering
// kENotImpl (a method that is not there) for everything but what the library
// calls: IUnknown, ConvertStringFromUnicode and the two GetCodePageInfo. The
// POSIX stand-in (mlang.cpp) and the tests' scripted services are made from it.
// It makes no system call, so the tests of the Windows build use it as well;
// the library on Windows never does (it calls the system's service).
#pragma once

#include "platform/mlang.h"

class MultiLanguageWithoutExtras : public IMultiLanguage, public IMultiLanguage2 {
public:
    HResult GetNumberOfCodePageInfo(uint32_t*) override { return kENotImpl; }
    HResult GetFamilyCodePage(uint32_t, uint32_t*) override { return kENotImpl; }
    HResult EnumCodePages(uint32_t, ComOpaque**) override { return kENotImpl; }
    HResult EnumCodePages(uint32_t, uint16_t, ComOpaque**) override { return kENotImpl; }
    HResult GetCharsetInfo(char16_t*, ComOpaque*) override { return kENotImpl; }
    HResult IsConvertible(uint32_t, uint32_t) override { return kENotImpl; }
    HResult ConvertString(uint32_t*, uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t*, uint32_t*) override
    {
        return kENotImpl;
    }
    HResult ConvertStringToUnicode(uint32_t*, uint32_t, char*, uint32_t*, char16_t*, uint32_t*) override
    {
        return kENotImpl;
    }
    HResult ConvertStringReset() override { return kENotImpl; }
    HResult GetRfc1766FromLcid(uint32_t, char16_t**) override { return kENotImpl; }
    HResult GetLcidFromRfc1766(uint32_t*, char16_t*) override { return kENotImpl; }
    HResult EnumRfc1766(ComOpaque**) override { return kENotImpl; }
    HResult EnumRfc1766(uint16_t, ComOpaque**) override { return kENotImpl; }
    HResult GetRfc1766Info(uint32_t, ComOpaque*) override { return kENotImpl; }
    HResult GetRfc1766Info(uint32_t, uint16_t, ComOpaque*) override { return kENotImpl; }
    HResult CreateConvertCharset(uint32_t, uint32_t, uint32_t, ComOpaque**) override { return kENotImpl; }
    HResult ConvertStringInIStream(uint32_t*, uint32_t, char16_t*, uint32_t, uint32_t, ComOpaque*, ComOpaque*) override
    {
        return kENotImpl;
    }
    HResult ConvertStringToUnicodeEx(uint32_t*, uint32_t, char*, uint32_t*, char16_t*, uint32_t*, uint32_t,
                                     char16_t*) override
    {
        return kENotImpl;
    }
    HResult ConvertStringFromUnicodeEx(uint32_t*, uint32_t, char16_t*, uint32_t*, char*, uint32_t*, uint32_t,
                                       char16_t*) override
    {
        return kENotImpl;
    }
    HResult DetectCodepageInIStream(uint32_t, uint32_t, ComOpaque*, ComOpaque*, int32_t*) override { return kENotImpl; }
    HResult DetectInputCodepage(uint32_t, uint32_t, char*, int32_t*, ComOpaque*, int32_t*) override
    {
        return kENotImpl;
    }
    HResult ValidateCodePage(uint32_t, void*) override { return kENotImpl; }
    HResult GetCodePageDescription(uint32_t, uint32_t, char16_t*, int32_t) override { return kENotImpl; }
    HResult IsCodePageInstallable(uint32_t) override { return kENotImpl; }
    HResult SetMimeDBSource(uint32_t) override { return kENotImpl; }
    HResult GetNumberOfScripts(uint32_t*) override { return kENotImpl; }
    HResult EnumScripts(uint32_t, uint16_t, ComOpaque**) override { return kENotImpl; }
    HResult ValidateCodePageEx(uint32_t, void*, uint32_t) override { return kENotImpl; }

protected:
    ~MultiLanguageWithoutExtras() = default;
};
