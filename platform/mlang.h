// The multi-language service: code-page conversion and web charset names.
//
// The two interfaces are declared here with the vtable layout of the system's
// COM interfaces (IUnknown first, then every method in the interface's own
// order), so that on Windows the object that CoCreateInstance returns is called
// through them directly, and on POSIX our stand-in (over ICU converters and the
// code page table of platform/posix/code_pages.cpp) fills the same slots. The
// stand-in implements IUnknown, ConvertStringFromUnicode and GetCodePageInfo of
// both interfaces; every other method answers kENotImpl (its base is in
// platform/posix/multi_language_base.h).
//
// A reference is counted: whoever holds one releases it (MultiLanguagePtr).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/types.h"

#if defined(_WIN32)
#define QP_COM_CALL __stdcall
#else
#define QP_COM_CALL
#endif

// The bits of a Windows GUID.
struct ComGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const ComGuid& a, const ComGuid& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

constexpr ComGuid kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr ComGuid kClsidCMultiLanguage = {0x275C23E2, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};
constexpr ComGuid kIidIMultiLanguage = {0x275C23E1, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};
constexpr ComGuid kIidIMultiLanguage2 = {0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);

// MIMECPINFO: what the service knows of one code page. Only wszWebCharset is used.
constexpr int kMaxMimeCpName = 64;
constexpr int kMaxMimeCsetName = 50;
constexpr int kMaxMimeFaceName = 32;

struct MIMECPINFO {
    uint32_t dwFlags;
    uint32_t uiCodePage;
    uint32_t uiFamilyCodePage;
    char16_t wszDescription[kMaxMimeCpName];
    char16_t wszWebCharset[kMaxMimeCsetName];
    char16_t wszHeaderCharset[kMaxMimeCsetName];
    char16_t wszBodyCharset[kMaxMimeCsetName];
    char16_t wszFixedWidthFont[kMaxMimeFaceName];
    char16_t wszProportionalFont[kMaxMimeFaceName];
    uint8_t bGDICharset;
};

// Types of parameters that this library never passes; only their size (a pointer) matters.
struct ComOpaque;

struct IUnknownLayout {
    virtual HResult QP_COM_CALL QueryInterface(const ComGuid& iid, void** object) = 0;
    virtual uint32_t QP_COM_CALL AddRef() = 0;
    virtual uint32_t QP_COM_CALL Release() = 0;

protected:
    ~IUnknownLayout() = default; // released through Release, never deleted
};

struct IMultiLanguage : IUnknownLayout {
    virtual HResult QP_COM_CALL GetNumberOfCodePageInfo(uint32_t* count) = 0;
    virtual HResult QP_COM_CALL GetCodePageInfo(uint32_t codePage, MIMECPINFO* info) = 0;
    virtual HResult QP_COM_CALL GetFamilyCodePage(uint32_t codePage, uint32_t* familyCodePage) = 0;
    virtual HResult QP_COM_CALL EnumCodePages(uint32_t flags, ComOpaque** enumerator) = 0;
    virtual HResult QP_COM_CALL GetCharsetInfo(char16_t* charset, ComOpaque* info) = 0;
    virtual HResult QP_COM_CALL IsConvertible(uint32_t sourceEncoding, uint32_t destinationEncoding) = 0;
    virtual HResult QP_COM_CALL ConvertString(uint32_t* mode, uint32_t sourceEncoding, uint32_t destinationEncoding,
                                              uint8_t* source, uint32_t* sourceSize, uint8_t* destination,
                                              uint32_t* destinationSize) = 0;
    virtual HResult QP_COM_CALL ConvertStringToUnicode(uint32_t* mode, uint32_t encoding, char* source,
                                                       uint32_t* sourceSize, char16_t* destination,
                                                       uint32_t* destinationSize) = 0;
    // A null sourceSize converts through the terminator (which is not converted);
    // a null destination reports the bytes needed in *destinationSize.
    virtual HResult QP_COM_CALL ConvertStringFromUnicode(uint32_t* mode, uint32_t encoding, char16_t* source,
                                                         uint32_t* sourceSize, char* destination,
                                                         uint32_t* destinationSize) = 0;
    virtual HResult QP_COM_CALL ConvertStringReset() = 0;
    virtual HResult QP_COM_CALL GetRfc1766FromLcid(uint32_t locale, char16_t** rfc1766) = 0;
    virtual HResult QP_COM_CALL GetLcidFromRfc1766(uint32_t* locale, char16_t* rfc1766) = 0;
    virtual HResult QP_COM_CALL EnumRfc1766(ComOpaque** enumerator) = 0;
    virtual HResult QP_COM_CALL GetRfc1766Info(uint32_t locale, ComOpaque* info) = 0;
    virtual HResult QP_COM_CALL CreateConvertCharset(uint32_t sourceCodePage, uint32_t destinationCodePage,
                                                     uint32_t property, ComOpaque** converter) = 0;

protected:
    ~IMultiLanguage() = default;
};

// Not derived from IMultiLanguage: its methods take a language where the first takes none.
struct IMultiLanguage2 : IUnknownLayout {
    virtual HResult QP_COM_CALL GetNumberOfCodePageInfo(uint32_t* count) = 0;
    virtual HResult QP_COM_CALL GetCodePageInfo(uint32_t codePage, uint16_t language, MIMECPINFO* info) = 0;
    virtual HResult QP_COM_CALL GetFamilyCodePage(uint32_t codePage, uint32_t* familyCodePage) = 0;
    virtual HResult QP_COM_CALL EnumCodePages(uint32_t flags, uint16_t language, ComOpaque** enumerator) = 0;
    virtual HResult QP_COM_CALL GetCharsetInfo(char16_t* charset, ComOpaque* info) = 0;
    virtual HResult QP_COM_CALL IsConvertible(uint32_t sourceEncoding, uint32_t destinationEncoding) = 0;
    virtual HResult QP_COM_CALL ConvertString(uint32_t* mode, uint32_t sourceEncoding, uint32_t destinationEncoding,
                                              uint8_t* source, uint32_t* sourceSize, uint8_t* destination,
                                              uint32_t* destinationSize) = 0;
    virtual HResult QP_COM_CALL ConvertStringToUnicode(uint32_t* mode, uint32_t encoding, char* source,
                                                       uint32_t* sourceSize, char16_t* destination,
                                                       uint32_t* destinationSize) = 0;
    virtual HResult QP_COM_CALL ConvertStringFromUnicode(uint32_t* mode, uint32_t encoding, char16_t* source,
                                                         uint32_t* sourceSize, char* destination,
                                                         uint32_t* destinationSize) = 0;
    virtual HResult QP_COM_CALL ConvertStringReset() = 0;
    virtual HResult QP_COM_CALL GetRfc1766FromLcid(uint32_t locale, char16_t** rfc1766) = 0;
    virtual HResult QP_COM_CALL GetLcidFromRfc1766(uint32_t* locale, char16_t* rfc1766) = 0;
    virtual HResult QP_COM_CALL EnumRfc1766(uint16_t language, ComOpaque** enumerator) = 0;
    virtual HResult QP_COM_CALL GetRfc1766Info(uint32_t locale, uint16_t language, ComOpaque* info) = 0;
    virtual HResult QP_COM_CALL CreateConvertCharset(uint32_t sourceCodePage, uint32_t destinationCodePage,
                                                     uint32_t property, ComOpaque** converter) = 0;
    virtual HResult QP_COM_CALL ConvertStringInIStream(uint32_t* mode, uint32_t flags, char16_t* fallback,
                                                       uint32_t sourceEncoding, uint32_t destinationEncoding,
                                                       ComOpaque* in, ComOpaque* out) = 0;
    virtual HResult QP_COM_CALL ConvertStringToUnicodeEx(uint32_t* mode, uint32_t encoding, char* source,
                                                         uint32_t* sourceSize, char16_t* destination,
                                                         uint32_t* destinationSize, uint32_t flags,
                                                         char16_t* fallback) = 0;
    virtual HResult QP_COM_CALL ConvertStringFromUnicodeEx(uint32_t* mode, uint32_t encoding, char16_t* source,
                                                           uint32_t* sourceSize, char* destination,
                                                           uint32_t* destinationSize, uint32_t flags,
                                                           char16_t* fallback) = 0;
    virtual HResult QP_COM_CALL DetectCodepageInIStream(uint32_t flags, uint32_t preferredCodePage, ComOpaque* in,
                                                        ComOpaque* encodings, int32_t* scores) = 0;
    virtual HResult QP_COM_CALL DetectInputCodepage(uint32_t flags, uint32_t preferredCodePage, char* source,
                                                    int32_t* sourceSize, ComOpaque* encodings, int32_t* scores) = 0;
    virtual HResult QP_COM_CALL ValidateCodePage(uint32_t codePage, void* window) = 0;
    virtual HResult QP_COM_CALL GetCodePageDescription(uint32_t codePage, uint32_t locale, char16_t* description,
                                                       int32_t capacity) = 0;
    virtual HResult QP_COM_CALL IsCodePageInstallable(uint32_t codePage) = 0;
    virtual HResult QP_COM_CALL SetMimeDBSource(uint32_t source) = 0;
    virtual HResult QP_COM_CALL GetNumberOfScripts(uint32_t* count) = 0;
    virtual HResult QP_COM_CALL EnumScripts(uint32_t flags, uint16_t language, ComOpaque** enumerator) = 0;
    virtual HResult QP_COM_CALL ValidateCodePageEx(uint32_t codePage, void* window, uint32_t ioControl) = 0;

protected:
    ~IMultiLanguage2() = default;
};

// Releases the reference it holds.
struct ComReleaser {
    void operator()(IUnknownLayout* object) const
    {
        if (object) object->Release();
    }
};
using MultiLanguagePtr = std::unique_ptr<IMultiLanguage, ComReleaser>;
using MultiLanguage2Ptr = std::unique_ptr<IMultiLanguage2, ComReleaser>;

// A new instance of the service (class {275C23E2-3747-11D0-9FEA-00AA003F8646},
// interface IMultiLanguage, any server context), or null when it cannot be created.
// On Windows COM must be started on the calling thread (platform/com.h).
MultiLanguagePtr CreateMultiLanguage();
