// Charset naming and the conversions of the caller's text: the steps around the
// multi-language service (with a scripted service), and the code page table
// against the real service of each platform (the system's under Wine, our
// stand-in on Linux), which must give the same names and bytes.
#include "mime/charset.h"
#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/locale.h"
#include "platform/posix/multi_language_base.h"
#include "platform/text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// "9A 6E 8B" as bytes.
std::string Hex(const char* text)
{
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

std::string AsHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool RunningUnderWine()
{
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

void SetField(char (&field)[kCharsetFieldSize], const char* text) { std::strcpy(field, text); }

// --- the steps around the service, with a scripted one -----------------------

// Answers GetCodePageInfo and ConvertStringFromUnicode from its script and
// records how it was called. It offers IMultiLanguage2 only when asked to.
class ScriptedService final : public MultiLanguageWithoutExtras {
public:
    // script
    bool offersSecondInterface = true;
    HResult codePageInfoResult = kSOk;
    const char16_t* webCharset = u"x-scripted";
    HResult sizeResult = kSOk;
    HResult convertResult = kSOk;
    std::string converted = "bytes";

    // record
    int references = 1;
    std::vector<uint32_t> firstInterfaceLookups;
    std::vector<uint32_t> secondInterfaceLookups;
    std::vector<uint16_t> languages;
    struct Conversion {
        uint32_t mode;
        uint32_t codePage;
        bool sourceSizeGiven;
        bool destinationGiven;
        uint32_t destinationSize;
    };
    std::vector<Conversion> conversions;

    HResult QueryInterface(const ComGuid& iid, void** object) override
    {
        *object = nullptr;
        if (iid == kIidIMultiLanguage || iid == kIidIUnknown) {
            *object = static_cast<IMultiLanguage*>(this);
        } else if (iid == kIidIMultiLanguage2 && offersSecondInterface) {
            *object = static_cast<IMultiLanguage2*>(this);
        } else {
            return kENoInterface;
        }
        ++references;
        return kSOk;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }

    HResult GetCodePageInfo(uint32_t codePage, MIMECPINFO* info) override
    {
        firstInterfaceLookups.push_back(codePage);
        return Fill(info);
    }
    HResult GetCodePageInfo(uint32_t codePage, uint16_t language, MIMECPINFO* info) override
    {
        secondInterfaceLookups.push_back(codePage);
        languages.push_back(language);
        return Fill(info);
    }
    HResult ConvertStringFromUnicode(uint32_t* mode, uint32_t codePage, char16_t*, uint32_t* sourceSize,
                                     char* destination, uint32_t* destinationSize) override
    {
        conversions.push_back({*mode, codePage, sourceSize != nullptr, destination != nullptr, *destinationSize});
        *mode = 0x55; // the service keeps its state here
        if (!destination) {
            *destinationSize = static_cast<uint32_t>(converted.size());
            return sizeResult;
        }
        if (convertResult != kSOk) return convertResult;
        std::memcpy(destination, converted.data(), converted.size());
        *destinationSize = static_cast<uint32_t>(converted.size());
        return kSOk;
    }

private:
    HResult Fill(MIMECPINFO* info)
    {
        for (size_t i = 0; i < sizeof *info; ++i) {
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(info)[i], 0) << "the record is cleared first";
        }
        if (codePageInfoResult != kSOk) return codePageInfoResult;
        size_t i = 0;
        for (; webCharset[i]; ++i) info->wszWebCharset[i] = webCharset[i];
        info->wszWebCharset[i] = u'\0';
        return kSOk;
    }
};

TEST(CharsetForCodePage, WithoutAServiceNamesOnlyLatin1)
{
    char field[kCharsetFieldSize];
    SetField(field, "unchanged");
    EXPECT_TRUE(CharsetForCodePage(field, 0, nullptr));
    EXPECT_STREQ(field, "iso-8859-1");

    SetField(field, "unchanged");
    EXPECT_TRUE(CharsetForCodePage(field, 28591, nullptr));
    EXPECT_STREQ(field, "iso-8859-1");

    SetField(field, "unchanged");
    EXPECT_FALSE(CharsetForCodePage(field, 1252, nullptr));
    EXPECT_STREQ(field, "unchanged");
}

TEST(CharsetForCodePage, AsksTheSecondInterfaceWithTheThreadLanguageAndReleasesIt)
{
    ScriptedService service;
    char field[kCharsetFieldSize];
    ASSERT_TRUE(CharsetForCodePage(field, 1250, &service));
    EXPECT_STREQ(field, "x-scripted");
    EXPECT_EQ(service.secondInterfaceLookups, std::vector<uint32_t>{1250});
    EXPECT_EQ(service.languages, std::vector<uint16_t>{ThreadLocaleLanguage()});
    EXPECT_TRUE(service.firstInterfaceLookups.empty());
    EXPECT_EQ(service.references, 1);
}

TEST(CharsetForCodePage, FallsBackToTheFirstInterface)
{
    ScriptedService service;
    service.offersSecondInterface = false;
    char field[kCharsetFieldSize];
    ASSERT_TRUE(CharsetForCodePage(field, 1250, &service));
    EXPECT_STREQ(field, "x-scripted");
    EXPECT_EQ(service.firstInterfaceLookups, std::vector<uint32_t>{1250});
    EXPECT_EQ(service.references, 1);
}

TEST(CharsetForCodePage, NamesTheAnsiCodePageForCodePageZero)
{
    ScriptedService service;
    char field[kCharsetFieldSize];
    ASSERT_TRUE(CharsetForCodePage(field, 0, &service));
    EXPECT_EQ(service.secondInterfaceLookups, std::vector<uint32_t>{SystemAnsiCodePage()});
}

TEST(CharsetForCodePage, FailsOnAnythingButPlainSuccessAndLeavesTheField)
{
    for (HResult result : {kSFalse, kEFail}) {
        for (bool second : {true, false}) {
            ScriptedService service;
            service.offersSecondInterface = second;
            service.codePageInfoResult = result;
            char field[kCharsetFieldSize];
            SetField(field, "unchanged");
            EXPECT_FALSE(CharsetForCodePage(field, 1250, &service)) << result;
            EXPECT_STREQ(field, "unchanged");
            EXPECT_EQ(service.references, 1) << "released on the failing path too";
        }
    }
}

TEST(CharsetForCodePage, KeepsANameThatFillsTheRecordToItsField)
{
    // 49 characters and the terminator fill the field exactly.
    const std::u16string longest(49, u'n');
    ScriptedService service;
    service.webCharset = longest.c_str();
    char field[kCharsetFieldSize];
    ASSERT_TRUE(CharsetForCodePage(field, 1250, &service));
    EXPECT_EQ(std::string(field), std::string(49, 'n'));
}

TEST(EncodeForCodePage, AsksForTheSizeThenConvertsWithAFreshMode)
{
    ScriptedService service;
    std::string result = "stale";
    ASSERT_TRUE(EncodeForCodePage(&service, 1251, u"text", result));
    EXPECT_EQ(result, "bytes");
    ASSERT_EQ(service.conversions.size(), 2u);
    for (const ScriptedService::Conversion& call : service.conversions) {
        EXPECT_EQ(call.mode, 0u);
        EXPECT_EQ(call.codePage, 1251u);
        EXPECT_FALSE(call.sourceSizeGiven) << "the text runs to its terminator";
    }
    EXPECT_FALSE(service.conversions[0].destinationGiven);
    EXPECT_TRUE(service.conversions[1].destinationGiven);
    EXPECT_EQ(service.conversions[1].destinationSize, 5u);
}

TEST(EncodeForCodePage, ConvertsCodePageZeroInTheAnsiCodePage)
{
    ScriptedService service;
    std::string result;
    ASSERT_TRUE(EncodeForCodePage(&service, 0, u"text", result));
    EXPECT_EQ(service.conversions.at(0).codePage, SystemAnsiCodePage());
}

TEST(EncodeForCodePage, FailsWithNothingForTheCaller)
{
    std::string result = "stale";
    EXPECT_FALSE(EncodeForCodePage(nullptr, 1252, u"text", result));
    EXPECT_TRUE(result.empty());

    ScriptedService sizeFails;
    sizeFails.sizeResult = kEFail;
    result = "stale";
    EXPECT_FALSE(EncodeForCodePage(&sizeFails, 1252, u"text", result));
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(sizeFails.conversions.size(), 1u);

    ScriptedService conversionFails;
    conversionFails.convertResult = kEFail;
    result = "stale";
    EXPECT_FALSE(EncodeForCodePage(&conversionFails, 1252, u"text", result));
    EXPECT_TRUE(result.empty());
}

TEST(EncodeForCodePage, EmptyTextIsNoBytesWithoutAskingTheService)
{
    // Wine's service fails to convert an empty text; an empty display name must still be settable.
    ScriptedService refusesEverything;
    refusesEverything.sizeResult = kEFail;
    std::string result = "stale";
    EXPECT_TRUE(EncodeForCodePage(&refusesEverything, 1252, u"", result));
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(refusesEverything.conversions.empty());
    EXPECT_FALSE(EncodeForCodePage(nullptr, 1252, u"", result)); // still nothing without a service
}

// --- ToNarrow and the conversion code page ---------------------------------

TEST(ToNarrow, KeepsShortResultsInItsOwnStorage)
{
    const std::u16string text63(63, u'a');
    const std::u16string text64(64, u'a');
    NarrowString short63;
    ToNarrow(text63.c_str(), ConversionCodePage(), short63);
    EXPECT_FALSE(short63.OnHeap());
    EXPECT_EQ(std::string(short63.c_str()), std::string(63, 'a'));
    EXPECT_EQ(short63.size(), 63u);

    NarrowString long64;
    ToNarrow(text64.c_str(), ConversionCodePage(), long64);
    EXPECT_TRUE(long64.OnHeap());
    EXPECT_EQ(std::string(long64.c_str()), std::string(64, 'a'));

    // The file-name variant holds 261 bytes: room for 129 characters and the terminator.
    const std::u16string name129(129, u'n');
    const std::u16string name130(130, u'n');
    NarrowFileName inlineName;
    ToNarrow(name129.c_str(), ConversionCodePage(), inlineName);
    EXPECT_FALSE(inlineName.OnHeap());
    NarrowFileName heapName;
    ToNarrow(name130.c_str(), ConversionCodePage(), heapName);
    EXPECT_TRUE(heapName.OnHeap());
    EXPECT_EQ(std::string(heapName.c_str()), std::string(130, 'n'));
}

TEST(ToNarrow, ConvertsInTheGivenCodePage)
{
    NarrowString text;
    ToNarrow(u"M\u00FCller <m@example.com>", 1252, text);
    EXPECT_FALSE(text.Failed());
    EXPECT_EQ(std::string(text.c_str(), text.size()), "M\xFCller <m@example.com>");

    NarrowString absent;
    ToNarrow(nullptr, 1252, absent);
    EXPECT_TRUE(absent.IsAbsent());

    NarrowString empty;
    ToNarrow(u"", 1252, empty);
    EXPECT_FALSE(empty.Failed());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(ToNarrow, GivesAUtf8AnsiCodePageTheRoomItNeeds)
{
    // Three bytes a character: more than two bytes a character, the first try.
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"\u65E5";
    NarrowString narrow;
    ToNarrow(text.c_str(), kCodePageUtf8, narrow);
    ASSERT_FALSE(narrow.Failed());
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "\xE6\x97\xA5";
    EXPECT_EQ(std::string(narrow.c_str(), narrow.size()), expected);
}

TEST(ConversionCodePage, IsTheThreadAnsiCodePageOnEveryNtSystem)
{
    EXPECT_EQ(ConversionCodePage(), kCodePageThreadAnsi);
    EXPECT_EQ(ConversionCodePage(), kCodePageThreadAnsi);
}

// --- the code page table against the real service -------------------------

class RealService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(ComInitialize(), 0);
        started_ = true;
        service_ = CreateMultiLanguage();
        ASSERT_NE(service_, nullptr);
    }
    void TearDown() override
    {
        service_.reset();
        if (started_) ComUninitialize();
    }
    IMultiLanguage* Service() const { return service_.get(); }

private:
    bool started_ = false;
    MultiLanguagePtr service_;
};

// How Wine's own service departs from the Windows one, which is the reference.
struct WineDifference {
    const char* webCharset = nullptr; // the name Wine reports instead
    bool unknown = false;             // Wine does not know the code page at all
    bool cannotConvert = false;       // Wine names the code page but cannot convert to it
    const char* why = nullptr;
};

struct CodePageCase {
    uint32_t codePage;
    const char16_t* text;
    const char* bytes;      // the code page's bytes for the text, in hex
    const char* webCharset; // as the Windows service names the code page
    WineDifference wine;
};

// Western and Central European, Cyrillic, Greek, Turkish, Hebrew, Arabic,
// Baltic, Vietnamese, Thai, Japanese, Chinese, Korean, and UTF-8 beyond the BMP.
const CodePageCase kCodePageCases[] = {
    {437,
     u"\u00DCn\u00EFc\u00F6d\u00E9",
     "9A 6E 8B 63 94 64 82",
     "IBM437",
     {"ibm437", false, false, "Wine's table writes the name in lower case"}},
    {850, u"\u00DCn\u00EFc\u00F6d\u00E9", "9A 6E 8B 63 94 64 82", "ibm850", {}},
    {852, u"\u0141\u00F3d\u017A", "9D A2 64 AB", "ibm852", {}},
    {866, u"\u041F\u0440\u0438\u0432\u0435\u0442", "8F E0 A8 A2 A5 E2", "cp866", {}},
    {874,
     u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22",
     "C0 D2 C9 D2 E4 B7 C2",
     "windows-874",
     {"ibm-thai", false, false, "Wine's table names 874 after the IBM code page"}},
    {932, u"\u65E5\u672C\u8A9E\u30AB\u30CA", "93 FA 96 7B 8C EA 83 4A 83 69", "shift_jis", {}},
    {936, u"\u4E2D\u6587\u7B80\u4F53", "D6 D0 CE C4 BC F2 CC E5", "gb2312", {}},
    {949, u"\uD55C\uAD6D\uC5B4", "C7 D1 B1 B9 BE EE", "ks_c_5601-1987", {}},
    {950, u"\u4E2D\u6587\u7E41\u9AD4", "A4 A4 A4 E5 C1 63 C5 E9", "big5", {}},
    {1250, u"\u0141\u00F3d\u017A", "A3 F3 64 9F", "windows-1250", {}},
    {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "CF F0 E8 E2 E5 F2", "windows-1251", {}},
    {1252,
     u"caf\u00E9 \u00DCber \u20AC",
     "63 61 66 E9 20 DC 62 65 72 20 80",
     "Windows-1252",
     {"windows-1252", false, false, "Wine's table writes the name in lower case"}},
    {1253, u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", "C5 EB EB E7 ED E9 EA DC", "windows-1253", {}},
    {1254, u"\u011F\u0131\u015F", "F0 FD FE", "windows-1254", {}},
    {1255, u"\u05E9\u05DC\u05D5\u05DD", "F9 EC E5 ED", "windows-1255", {}},
    {1256, u"\u0639\u0631\u0628\u064A", "DA D1 C8 ED", "windows-1256", {}},
    {1257, u"\u0105\u010D\u0117", "E0 E8 EB", "windows-1257", {}},
    {1258, u"\u0111\u01A1\u01B0", "F0 F5 FD", "windows-1258", {}},
    {20127, u"plain ASCII", "70 6C 61 69 6E 20 41 53 43 49 49", "us-ascii", {}},
    {20866, u"\u041F\u0440\u0438\u0432\u0435\u0442", "F0 D2 C9 D7 C5 D4", "koi8-r", {}},
    {21866, u"\u0490\u0430\u043D\u043E\u043A", "BD C1 CE CF CB", "koi8-u", {}},
    {28591, u"caf\u00E9", "63 61 66 E9", "iso-8859-1", {}},
    {28592, u"\u0141\u00F3d\u017A", "A3 F3 64 BC", "iso-8859-2", {}},
    {28593, u"\u011D\u0127", "F8 B1", "iso-8859-3", {}},
    {28594, u"\u0105\u010D\u0117", "B1 E8 EC", "iso-8859-4", {}},
    {28595, u"\u041F\u0440\u0438\u0432\u0435\u0442", "BF E0 D8 D2 D5 E2", "iso-8859-5", {}},
    {28596, u"\u0639\u0631\u0628\u064A", "D9 D1 C8 EA", "iso-8859-6", {}},
    {28597, u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", "C5 EB EB E7 ED E9 EA DC", "iso-8859-7", {}},
    {28598, u"\u05E9\u05DC\u05D5\u05DD", "F9 EC E5 ED", "iso-8859-8", {}},
    {28599, u"\u011F\u0131\u015F", "F0 FD FE", "iso-8859-9", {}},
    {28603, u"\u0105\u010D\u0117", "E0 E8 EB", "iso-8859-13", {}},
    {28605, u"\u20AC\u0153", "A4 BD", "iso-8859-15", {}},
    {50220, u"\u65E5\u672C\u8A9E\u30AB\u30CA", "1B 24 42 46 7C 4B 5C 38 6C 25 2B 25 4A 1B 28 42", "iso-2022-jp", {}},
    {51932, u"\u65E5\u672C\u8A9E\u30AB\u30CA", "C6 FC CB DC B8 EC A5 AB A5 CA", "euc-jp", {}},
    {51949,
     u"\uD55C\uAD6D\uC5B4",
     "C7 D1 B1 B9 BE EE",
     "euc-kr",
     {nullptr, true, false, "Wine's table has no entry for 51949"}},
    {52936,
     u"\u4E2D\u6587",
     "7E 7B 56 50 4E 44 7E 7D",
     "hz-gb-2312",
     {nullptr, false, true, "Wine has no HZ converter"}},
    {54936,
     u"\u4E2D\u6587\U0001F600",
     "D6 D0 CE C4 94 39 FC 36",
     "GB18030",
     {nullptr, false, true, "Wine's service does not convert to GB18030"}},
    {65001, u"\u00E9\U0001F600", "C3 A9 F0 9F 98 80", "utf-8", {}},
};

TEST_F(RealService, NamesAndConvertsEveryCodePageOfTheTable)
{
    const bool wine = RunningUnderWine();
    for (const CodePageCase& c : kCodePageCases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage);
        const bool unknown = wine && c.wine.unknown;
        const bool convertible = !unknown && !(wine && c.wine.cannotConvert);
        const char* name = wine && c.wine.webCharset ? c.wine.webCharset : c.webCharset;

        char field[kCharsetFieldSize];
        SetField(field, "unchanged");
        EXPECT_EQ(CharsetForCodePage(field, c.codePage, Service()), !unknown);
        EXPECT_STREQ(field, unknown ? "unchanged" : name);

        std::string bytes;
        EXPECT_EQ(EncodeForCodePage(Service(), c.codePage, c.text, bytes), convertible);
        EXPECT_EQ(AsHex(bytes), convertible ? AsHex(Hex(c.bytes)) : "");
    }
}

TEST_F(RealService, TakesCodePageZeroForTheAnsiCodePage)
{
    // Both builds run with the ANSI code page 1252.
    ASSERT_EQ(SystemAnsiCodePage(), 1252u);
    char field[kCharsetFieldSize];
    ASSERT_TRUE(CharsetForCodePage(field, 0, Service()));
    EXPECT_STREQ(field, RunningUnderWine() ? "windows-1252" : "Windows-1252");
    std::string bytes;
    ASSERT_TRUE(EncodeForCodePage(Service(), 0, u"\u00E9\u20AC", bytes));
    EXPECT_EQ(bytes, "\xE9\x80");
}

TEST_F(RealService, FailsForCodePagesItDoesNotKnow)
{
    // Windows has no ISO 8859-10, -14 or -16 code pages.
    for (uint32_t codePage : {12345u, 28600u, 28604u, 28606u}) {
        char field[kCharsetFieldSize];
        SetField(field, "unchanged");
        EXPECT_FALSE(CharsetForCodePage(field, codePage, Service())) << codePage;
        EXPECT_STREQ(field, "unchanged");
        std::string bytes = "stale";
        EXPECT_FALSE(EncodeForCodePage(Service(), codePage, u"x", bytes)) << codePage;
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(RealService, WritesTheDefaultCharacterForWhatACodePageLacks)
{
    struct Case {
        uint32_t codePage;
        const char16_t* text;
        const char* bytes;
    } const cases[] = {
        {1252, u"a\u4E2Db", "61 3F 62"},
        {28591, u"\u2603", "3F"},
        {932, u"\u2603", "3F"},
        {1251, u"\u4E2D", "3F"},
        // One "?" for each half of a surrogate pair.
        {1252, u"\U0001F600", "3F 3F"},
        // UTF-8 writes U+FFFD for a lone surrogate.
        {65001, u"\xD800x", "EF BF BD 78"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        ASSERT_TRUE(EncodeForCodePage(Service(), c.codePage, c.text, bytes)) << c.codePage;
        EXPECT_EQ(AsHex(bytes), AsHex(Hex(c.bytes))) << c.codePage;
    }
}

TEST_F(RealService, ReplacesALetterWithAnAccentByBestFitOnWindowsOnly)
{
    // The system's conversion maps a letter that a code page lacks to the same
    // letter without its accent; the stand-in writes the default character.
    std::string bytes;
    ASSERT_TRUE(EncodeForCodePage(Service(), 1252, u"\u0100b", bytes));
#if defined(_WIN32)
    EXPECT_EQ(bytes, "Ab");
#else
    EXPECT_EQ(bytes, "?b");
#endif
}

TEST_F(RealService, ConvertsAnEmptyTextToNoBytes)
{
    // Wine's service reports E_FAIL for an empty text, so an empty text never
    // reaches it: it is no bytes in every code page.
    std::string bytes = "stale";
    EXPECT_TRUE(EncodeForCodePage(Service(), 1252, u"", bytes));
    EXPECT_TRUE(bytes.empty());
}

} // namespace
