// Files that the parameters name must be regular disk files: every kind of
// path that is something else is refused for every file parameter, before
// anything is opened that could wait (a FIFO, a device), with message 116
// naming the parameter and the path; a file held by another is refused with
// the system's reason when it is added.
#include "front/file_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "front/recipients_and_attachments.h"
#include "front/call_end.h"
#include "front/message_file.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"
#include "platform/device_path.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tests/support/ods_call.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
    int endCode; // -1 when the step went through
    std::vector<ReceivedMessage> messages;
};

Outcome RunStep(const std::function<void(CXpParameter&)>& step)
{
    OdsCall call;
    CXpParameter context(call.Handle());
    Outcome outcome{-1, {}};
    try {
        step(context);
    } catch (const CallEnd& end) {
        outcome.endCode = end.code;
    }
    outcome.messages = call.Messages();
    return outcome;
}

// One file parameter and the step of the send sequence that takes its path.
struct FileParameter {
    const char16_t* name;
    std::function<void(CXpParameter&, const std::u16string&)> take;
};

std::vector<FileParameter> FileParameters(CMimeMessage& message)
{
    return {
        {u"@attachment",
         [&](CXpParameter& c, const std::u16string& p) { AddAttachment(c, message, p, u"@attachment", 0); }},
        {u"@attachments", [&](CXpParameter& c, const std::u16string& p) { AddAttachmentList(c, message, p, 0); }},
        {u"@messagefile", [&](CXpParameter& c, const std::u16string& p) { LoadMessageFile(c, p); }},
        {u"@dumpmsg", [&](CXpParameter& c, const std::u16string& p) { RequireRegularFile(c, u"@dumpmsg", p); }},
        {u"@tls_cafile", [&](CXpParameter& c, const std::u16string& p) { RequireTlsCaFile(c, p); }},
    };
}

struct NonFile {
    const char* what;
    std::string path;
};

// The paths on this system that exist (or, for device names, are taken to) and are not regular files.
std::vector<NonFile> NonFiles(const TempDir& dir)
{
    std::vector<NonFile> paths = {{"a directory", dir.Path()}};
#ifdef _WIN32
    const NonFile devices[] = {
        {"NUL", "NUL"},
        {"COM1", "COM1"},
        {"a device name in lower case with an extension", "nul.txt"},
        {"a device name with an extension in a folder", dir.Path() + "\\nul.txt"},
        {"a device name with a blank before its extension", dir.Path() + "\\COM1 .log"},
        {"a console device", "CONOUT$"},
        {"the device space", "\\\\.\\COM1"},
        {"the device space with forward slashes", "//./NUL"},
        {"the global root", "\\\\?\\GLOBALROOT\\Device\\Null"},
        {"a named pipe", "\\\\.\\pipe\\quillpost-test-none"},
    };
    paths.insert(paths.end(), std::begin(devices), std::end(devices));
    // Under Wine the machine's own devices are seen through drive Z:.
    if (PathHasAttributes(u"Z:\\dev\\zero")) paths.push_back({"a character device under a file name", "Z:\\dev\\zero"});
#else
    std::string fifo = dir.File("fifo");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir.File("zero-link");
    EXPECT_EQ(symlink("/dev/zero", link.c_str()), 0);
    const NonFile others[] = {
        {"a FIFO that nobody writes", fifo}, {"an endless character device", "/dev/zero"},
        {"a random source", "/dev/urandom"}, {"the empty device", "/dev/null"},
        {"a link to a device", link},
    };
    paths.insert(paths.end(), std::begin(others), std::end(others));
#endif
    return paths;
}

TEST(FileChecks, EveryFileParameterRefusesWhatIsNotARegularFile)
{
    TempDir dir;
    for (const NonFile& nonFile : NonFiles(dir)) {
        CMimeMessage message(nullptr);
        for (const FileParameter& parameter : FileParameters(message)) {
            std::u16string path = WidenText(kCodePageUtf8, nonFile.path);
            Outcome outcome = RunStep([&](CXpParameter& context) { parameter.take(context, path); });
            std::string name = NarrowText(kCodePageUtf8, parameter.name);
            EXPECT_EQ(outcome.endCode, 1) << nonFile.what << " for " << name;
            ASSERT_EQ(outcome.messages.size(), 1u) << nonFile.what << " for " << name;
            EXPECT_EQ(outcome.messages[0].text,
                      "Error: " + name + " file \"" + nonFile.path + "\" is not a regular file")
                << nonFile.what;
        }
        EXPECT_EQ(message.PartCount(), 0u) << nonFile.what;
    }
}

// What the name alone does not show, the open shows: the platform's opens
// refuse the same paths themselves, so a path that changes kind after the
// check still cannot hold the call.
TEST(FileChecks, TheOpensRefuseWhatIsNotARegularFile)
{
    TempDir dir;
    for (const NonFile& nonFile : NonFiles(dir)) {
        std::u16string path = WidenText(kCodePageUtf8, nonFile.path);
        for (FileShare share : {FileShare::Read, FileShare::None}) {
            ScopedFile file(OpenFileForReading(path.c_str(), share));
            EXPECT_FALSE(file.IsOpen()) << nonFile.what;
            EXPECT_EQ(LastErrorCode(), kErrorBadFileType) << nonFile.what;
        }
        ScopedFile written(CreateFileForOverlappedWriting(path.c_str()));
        EXPECT_FALSE(written.IsOpen()) << nonFile.what;
        EXPECT_EQ(LastErrorCode(), kErrorBadFileType) << nonFile.what;
    }
}

TEST(FileChecks, RegularFilesAndPathsThatDoNotExistPass)
{
    TempDir dir;
    const std::string paths[] = {dir.Write("plain.txt", "x"), dir.Write("empty", ""), dir.Write("nullable.txt", "y"),
                                 dir.File("not-yet-there.eml")};
    for (const std::string& path : paths) {
        Outcome outcome = RunStep(
            [&](CXpParameter& context) { RequireRegularFile(context, u"@dumpmsg", WidenText(kCodePageUtf8, path)); });
        EXPECT_EQ(outcome.endCode, -1) << path;
        EXPECT_TRUE(outcome.messages.empty()) << path;
    }
}

// The CA file is read whole by the TLS channel, up to 16 MiB: a larger one is
// refused before the server is contacted, with the limit in the message.
TEST(FileChecks, TheCaFileIsRefusedPastItsLimitAndWhenMissing)
{
    TempDir dir;
    const std::string past = dir.Write("past.pem", std::string((16u << 20) + 1, 'x'));
    const std::string large = dir.Write("large.pem", std::string(17u << 20, 'x'));
    const std::string missing = dir.File("missing.pem");
    struct Case {
        const char* what;
        std::string path;
        std::string message; // empty: the file passes
    };
    const Case cases[] = {
        {"exactly 16 MiB", dir.Write("limit.pem", std::string(16u << 20, 'x')), ""},
        {"one byte more", past, "Error: @tls_cafile file \"" + past + "\" is larger than the allowed 16777216 bytes"},
        {"17 MiB", large, "Error: @tls_cafile file \"" + large + "\" is larger than the allowed 16777216 bytes"},
        {"an empty file", dir.Write("empty.pem", ""), ""}, // the TLS setup says it holds no certificate
        // 107 has two blanks after "Error:", as the catalogue always had.
        {"no such file", missing, "Error:  @tls_cafile file \"" + missing + "\" does not exist"},
    };
    for (const Case& c : cases) {
        Outcome outcome =
            RunStep([&](CXpParameter& context) { RequireTlsCaFile(context, WidenText(kCodePageUtf8, c.path)); });
        EXPECT_EQ(outcome.endCode, c.message.empty() ? -1 : 1) << c.what;
        ASSERT_EQ(outcome.messages.size(), c.message.empty() ? 0u : 1u) << c.what;
        if (!c.message.empty()) EXPECT_EQ(outcome.messages[0].text, c.message) << c.what;
    }
}

// An attachment is opened as it is read when it is added, so a file that
// another process holds is reported by its path and the system's reason
// before any server is contacted, and nothing is added.
TEST(FileChecks, AnAttachmentHeldByAnotherIsRefusedWhenAdded)
{
    TempDir dir;
    std::string path = dir.Write("held.bin", "content");
    std::u16string wide = WidenText(kCodePageUtf8, path);
    ScopedFile holder(OpenFileForReading(wide.c_str(), FileShare::None));
    ASSERT_TRUE(holder.IsOpen());
    for (bool asList : {false, true}) {
        CMimeMessage message(nullptr);
        Outcome outcome = RunStep([&](CXpParameter& context) {
            if (asList) AddAttachmentList(context, message, wide, 0);
            else AddAttachment(context, message, wide, u"@attachment", 0);
        });
        EXPECT_EQ(outcome.endCode, 1);
        ASSERT_EQ(outcome.messages.size(), 2u);
        EXPECT_EQ(outcome.messages[0].text, std::string("Error: ") + (asList ? "@attachments" : "@attachment") +
                                                " file \"" + path + "\" cannot be opened");
        EXPECT_EQ(outcome.messages[1].number, static_cast<int32_t>(0x80070020u)); // the HRESULT of error 32
        EXPECT_FALSE(outcome.messages[1].text.empty());
        EXPECT_EQ(message.PartCount(), 0u);
    }
}

TEST(WindowsDeviceNames, TheNamesAndSpacesThatWindowsOpensAsDevices)
{
    struct Case {
        const char16_t* path;
        bool device;
    };
    const Case cases[] = {
        {u"NUL", true},
        {u"nul", true},
        {u"Con", true},
        {u"PRN", true},
        {u"AUX", true},
        {u"COM1", true},
        {u"com9", true},
        {u"COM0", true},
        {u"LPT1", true},
        {u"LPT\u00B9", true},
        {u"COM\u00B3", true},
        {u"CONIN$", true},
        {u"conout$", true},
        {u"nul.txt", true},
        {u"NUL.tar.gz", true},
        {u"C:\\x\\nul.txt", true},
        {u"C:/x/COM1.log", true},
        {u"C:nul", true},
        {u"C:\\x\\NUL ", true},
        {u"C:\\x\\nul .txt", true},
        {u"COM1:", true},
        {u"\\\\server\\share\\aux.c", true},
        {u"\\\\.\\COM1", true},
        {u"\\\\.\\C:", true},
        {u"\\\\.\\pipe\\name", true},
        {u"//./PhysicalDrive0", true},
        {u"\\??\\C:\\x.txt", true},
        {u"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {u"\\\\?\\globalroot\\Device\\Serial0", true},
        {u"\\\\?\\C:\\long\\path.txt", false},
        {u"\\\\?\\UNC\\server\\share\\file.txt", false},
        {u"C:\\x\\file.txt", false},
        {u"C:\\nul\\file.txt", false}, // only the last component names a device
        {u"COM10", false},
        {u"COM", false},
        {u"LPT", false},
        {u"nullable.txt", false},
        {u"console", false},
        {u"xnul", false},
        {u"CON1", false},
        {u"/tmp/fifo", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesWindowsDevice(c.path), c.device) << NarrowText(kCodePageUtf8, c.path);
    }
    EXPECT_FALSE(NamesWindowsDevice(nullptr));
}

} // namespace
