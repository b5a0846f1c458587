#include "tests/support/composition_support.h"

#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/io.h"
#include "platform/text.h"
#include "stream/output_sink.h"
#include "tests/support/com_thread.h"

WrittenBytes WriteToFile(CMimeBodyPart& part, const std::string& path, const char* boundary, uint32_t flags)
{
    WrittenBytes result;
    std::u16string widePath = Utf16(path);
    {
        // The file is closed before it is read back.
        ScopedFile file(CreateFileForOverlappedWriting(widePath.c_str()));
        if (!file.IsOpen()) return result;
        ScopedIoEvent event;
        OverlappedRecord record;
        record.event = event.Create() ? event.Get() : nullptr;
        if (!record.event) return result;
        // What was gathered before a failure is written all the same, as the
        // dump and the transaction do.
        COutputSink sink(file.Get(), &record);
        bool written = part.WriteTo(sink, boundary, flags);
        bool flushed = sink.Flush();
        result.ok = written && flushed;
    }
    result.bytes = TempDir::Read(path);
    return result;
}

std::vector<std::string> BoundariesIn(const std::string& message)
{
    static const std::regex boundary("------=_Next_Part_[0-9]{10}\\.[0-9]{3}");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(message.begin(), message.end(), boundary); it != std::sregex_iterator(); ++it) {
        std::string text = it->str();
        bool known = false;
        for (const std::string& seen : found) known = known || seen == text;
        if (!known) found.push_back(text);
    }
    return found;
}

std::string MaskMessage(const std::string& message)
{
    static const std::regex dateLine("Date: [^\r\n]*");
    // Only an id of the form the composition makes (time, process, counter and
    // 64 random bits in hexadecimal, "@", a dot-atom domain) is masked: any
    // other stays in the text and fails the comparison.
    static const std::regex messageIdLine("Message-ID: <[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]{16}"
                                          "@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+>\r\n");
    std::string masked = std::regex_replace(message, dateLine, "Date: <date>");
    masked = std::regex_replace(masked, messageIdLine, "Message-ID: <id>\r\n");
    std::vector<std::string> boundaries = BoundariesIn(masked);
    for (size_t i = 0; i < boundaries.size(); ++i) {
        std::string mask = "<B" + std::to_string(i + 1) + ">";
        for (size_t at = masked.find(boundaries[i]); at != std::string::npos; at = masked.find(boundaries[i], at)) {
            masked.replace(at, boundaries[i].size(), mask);
            at += mask.size();
        }
    }
    return masked;
}

std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::u16string Utf16(const std::string& utf8) { return WidenText(kCodePageUtf8, utf8); }

std::string MaskedDataStream(CMimeBodyPart& message, const std::string& path)
{
    WrittenBytes written = WriteToFile(message, path, nullptr);
    EXPECT_TRUE(written.ok);
    return MaskMessage(written.bytes);
}
