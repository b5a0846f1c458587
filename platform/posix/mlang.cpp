// The stand-in of the multi-language service: one object that answers through
// both interfaces, converts with the code-page conversion of this layer (ICU
// converters) and names code pages from our table (code_pages.cpp). It offers
// what the library calls (IUnknown, ConvertStringFromUnicode, GetCodePageInfo);
// every other method answers kENotImpl, as a method that is not there.
#include "platform/mlang.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/posix/code_pages.h"
#include "platform/posix/multi_language_base.h"
#include "platform/text.h"

namespace {

class CStandInMultiLanguage final : public MultiLanguageWithoutExtras {
public:
    // IUnknown, shared by both interfaces
    HResult QueryInterface(const ComGuid& iid, void** object) override
    {
        if (!object) return kEPointer;
        *object = nullptr;
        if (iid == kIidIUnknown || iid == kIidIMultiLanguage) {
            *object = static_cast<IMultiLanguage*>(this);
        } else if (iid == kIidIMultiLanguage2) {
            *object = static_cast<IMultiLanguage2*>(this);
        } else {
            return kENoInterface;
        }
        AddRef();
        return kSOk;
    }
    uint32_t AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // The two operations, the same through both interfaces
    HResult GetCodePageInfo(uint32_t codePage, MIMECPINFO* info) override { return FillCodePageInfo(codePage, info); }
    HResult GetCodePageInfo(uint32_t codePage, uint16_t language, MIMECPINFO* info) override
    {
        return FillCodePageInfo(codePage, info);
    }
    HResult ConvertStringFromUnicode(uint32_t* mode, uint32_t encoding, char16_t* source, uint32_t* sourceSize,
                                     char* destination, uint32_t* destinationSize) override
    {
        return FromUnicode(encoding, source, sourceSize, destination, destinationSize);
    }

private:
    ~CStandInMultiLanguage() = default;

    static void CopyName(char16_t* field, const char* name)
    {
        int i = 0;
        for (; name[i] && i < kMaxMimeCsetName - 1; ++i)
            field[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
        field[i] = u'\0';
    }

    static HResult FillCodePageInfo(uint32_t codePage, MIMECPINFO* info)
    {
        if (!info) return kEInvalidArg;
        // The system's service answers S_FALSE, not an error, for a code page it does not know.
        const CodePageEntry* entry = FindServiceCodePage(codePage);
        if (!entry) return kSFalse;
        std::memset(info, 0, sizeof *info);
        info->uiCodePage = entry->codePage;
        info->uiFamilyCodePage = entry->codePage;
        CopyName(info->wszWebCharset, entry->webCharset);
        CopyName(info->wszHeaderCharset, entry->webCharset);
        CopyName(info->wszBodyCharset, entry->webCharset);
        return kSOk;
    }

    static HResult FromUnicode(uint32_t encoding, char16_t* source, uint32_t* sourceSize, char* destination,
                               uint32_t* destinationSize)
    {
        if (!source || !destinationSize) return kEInvalidArg;
        const CodePageEntry* entry = FindServiceCodePage(encoding);
        if (!entry) return kEFail;
        uint32_t length = 0;
        if (!sourceSize || *sourceSize == UINT32_MAX) {
            while (source[length]) ++length;
        } else {
            length = *sourceSize;
        }
        if (length > INT32_MAX) return kEInvalidArg;
        int needed = 0;
        if (length > 0) {
            needed = WideToMultiByte(entry->codePage, source, static_cast<int>(length), nullptr, 0);
            if (needed <= 0) return kEFail;
        }
        if (destination) {
            if (*destinationSize < static_cast<uint32_t>(needed)) return kEFail;
            if (needed > 0 &&
                WideToMultiByte(entry->codePage, source, static_cast<int>(length), destination, needed) != needed) {
                return kEFail;
            }
        }
        if (sourceSize) *sourceSize = length;
        *destinationSize = static_cast<uint32_t>(needed);
        return kSOk;
    }

    std::atomic<uint32_t> references_{1};
};

} // namespace

MultiLanguagePtr CreateMultiLanguage()
{
    auto* service = new (std::nothrow) CStandInMultiLanguage;
    return MultiLanguagePtr(service ? static_cast<IMultiLanguage*>(service) : nullptr);
}
