// The body file: limits, the Unicode test, and every failure with its message.
#include "front/message_file.h"

#include <gtest/gtest.h>

#include "front/call_end.h"
#include "front/xp_context.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tests/support/ods_call.h"
#include "tests/support/temp_dir.h"

namespace {

struct Loaded {
    int endCode; // -1 when the text was loaded
    std::u16string text;
    std::vector<ReceivedMessage> messages;
};

Loaded Load(const std::u16string& path)
{
    OdsCall call;
    CXpParameter context(call.Handle());
    Loaded result{-1, {}, {}};
    try {
        result.text = LoadMessageFile(context, path);
    } catch (const CallEnd& end) {
        result.endCode = end.code;
    }
    result.messages = call.Messages();
    return result;
}

std::string Utf16File(const std::u16string& text, bool withMark)
{
    std::string bytes = withMark ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(MessageFile, SizesAroundTheLimit)
{
    TempDir dir;
    Loaded exact = Load(WidenText(kCodePageUtf8, dir.Write("exact.txt", std::string(65536, 'a'))));
    EXPECT_EQ(exact.endCode, -1);
    EXPECT_EQ(exact.text.size(), 65536u);

    std::string bigPath = dir.Write("big.txt", std::string(65537, 'a'));
    Loaded big = Load(WidenText(kCodePageUtf8, bigPath));
    EXPECT_EQ(big.endCode, 1);
    ASSERT_EQ(big.messages.size(), 1u);
    EXPECT_EQ(big.messages[0].text,
              "Error: @messagefile \"" + bigPath + "\" file size is larger then allowed max size of 65536 bytes");
}

TEST(MessageFile, Contents)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"8-bit in the ANSI code page", "caf\xE9\r\nline 2", u"caf\u00E9\r\nline 2"},
        {"8-bit ends at a zero byte", std::string("abc\0def", 7), u"abc"},
        {"UTF-16 with a byte-order mark loses only the mark", Utf16File(u"Hello, \u043C\u0438\u0440!", true),
         u"Hello, \u043C\u0438\u0440!"},
        {"UTF-16 without a mark keeps its first character", Utf16File(u"Hello world, plain text", false),
         u"Hello world, plain text"},
        {"odd size is never UTF-16",
         std::string("\xFF\xFE"
                     "a",
                     3),
         u"\u00FF\u00FEa"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        Loaded loaded = Load(WidenText(kCodePageUtf8, dir.Write("body" + std::to_string(n++), c.bytes)));
        EXPECT_EQ(loaded.endCode, -1) << c.what;
        EXPECT_TRUE(loaded.messages.empty()) << c.what;
        EXPECT_EQ(loaded.text, c.expected) << c.what;
    }
}

TEST(MessageFile, MissingFile)
{
    TempDir dir;
    std::string path = dir.File("missing.txt");
    Loaded loaded = Load(WidenText(kCodePageUtf8, path));
    EXPECT_EQ(loaded.endCode, 1);
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].text, "Error:  @messagefile file \"" + path + "\" does not exist");
}

TEST(MessageFile, FileHeldOpenByAnotherIsASharingViolation)
{
    TempDir dir;
    std::u16string path = WidenText(kCodePageUtf8, dir.Write("held.txt", "text"));
    IoHandle holder = OpenFileForReading(path.c_str(), FileShare::Read);
    ASSERT_NE(holder, kInvalidIoHandle);
    Loaded loaded = Load(path);
    CloseFile(holder);
    EXPECT_EQ(loaded.endCode, 1);
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].number, static_cast<int32_t>(0x80070020u)); // the HRESULT of error 32
    EXPECT_FALSE(loaded.messages[0].text.empty());
}

TEST(MessageFile, ADirectoryExistsButIsNotARegularFile)
{
    TempDir dir;
    std::u16string path = WidenText(kCodePageUtf8, dir.Path());
    EXPECT_TRUE(FileExists(path));
    Loaded loaded = Load(path);
    EXPECT_EQ(loaded.endCode, 1);
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].text, "Error: @messagefile file \"" + dir.Path() + "\" is not a regular file");
}

TEST(MessageFile, FileExists)
{
    TempDir dir;
    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(FileExists(WidenText(kCodePageUtf8, dir.File("nothing"))));
    EXPECT_TRUE(FileExists(WidenText(kCodePageUtf8, dir.Write("f", "x"))));
}

} // namespace
