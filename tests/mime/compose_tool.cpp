// qp_compose_tool SCRIPT: composes messages as a script says and writes each
// to a file through OverlappedWrite, so that tests outside C++ (Python's email
// parser, munpack, uudeview) can read what the library writes.
//
// A script line is a command and its fields, separated by TABs. Fields are
// ASCII with escapes: \\ \t \r \n \0 and \uXXXX (one UTF-16 unit); a field
// that is exactly \N stands for an absent value. For every line the tool
// prints "ok" or "fail" (or "error" for a line it does not understand).
//
//   new | new-noservice                  start a message (with or without a service)
//   from ADDRESS                         SetFromAddress
//   fromname CODEPAGE NAME               SetFromName
//   subject CODEPAGE TEXT                SetSubject
//   texttype TYPE                        SetTextType
//   priority N                           SetPriority
//   to|cc|replyto CODEPAGE ADDRESS NAME  AddRecipient
//   bcc ADDRESS                          AddBlindRecipient
//   text POSITION CODEPAGE TEXT          AddTextPart (length -1)
//   textfile POSITION CODEPAGE PATH      AddTextPart with the UTF-8 content of a file
//   attach SCHEME CODEPAGE TYPE PATH     AddFileAttachment
//   inner / endinner                     build a message that becomes the next part
//   write PATH [plain]                   WriteTo a new file (SmtpDataFormat unless plain)
//   list                                 print the header fields, one per line
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mime/mime_message.h"
#include "platform/com.h"
#include "platform/file.h"
#include "platform/io.h"
#include "platform/text.h"
#include "stream/output_sink.h"
#include "stream/overlapped_transfer.h"

namespace {

struct Field {
    bool absent = false;
    std::u16string text;
    const char16_t* get() const { return absent ? nullptr : text.c_str(); }
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Field Decode(const std::string& raw)
{
    Field field;
    if (raw == "\\N") {
        field.absent = true;
        return field;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\' || i + 1 == raw.size()) {
            field.text += static_cast<char16_t>(static_cast<unsigned char>(c));
            continue;
        }
        char e = raw[++i];
        switch (e) {
        case 't': field.text += u'\t'; break;
        case 'r': field.text += u'\r'; break;
        case 'n': field.text += u'\n'; break;
        case '0': field.text += u'\0'; break;
        case 'u': {
            unsigned value = 0;
            for (int k = 0; k < 4 && i + 1 < raw.size(); ++k) value = value * 16 + HexValue(raw[++i]);
            field.text += static_cast<char16_t>(value);
            break;
        }
        default: field.text += static_cast<char16_t>(static_cast<unsigned char>(e)); break;
        }
    }
    return field;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string current;
    for (char c : line) {
        if (c == '\t') {
            fields.push_back(current);
            current.clear();
        } else if (c != '\r') {
            current += c;
        }
    }
    fields.push_back(current);
    return fields;
}

uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

bool WriteMessage(CMimeMessage& message, const Field& path, bool plain)
{
    ScopedFile file(CreateFileForOverlappedWriting(path.get()));
    if (!file.IsOpen()) return false;
    ScopedIoEvent event;
    OverlappedRecord record;
    record.event = event.Create() ? event.Get() : nullptr;
    if (!record.event) return false;
    COutputSink sink(file.Get(), &record);
    bool written = message.WriteTo(sink, nullptr, plain ? 0 : SmtpDataFormat);
    bool flushed = sink.Flush();
    return written && flushed;
}

std::u16string Utf8FileAsUtf16(const Field& path)
{
    std::ifstream in(NarrowText(kCodePageUtf8, path.text), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return WidenText(kCodePageUtf8, content.str());
}

void PrintEscaped(const char* name, const std::string& value)
{
    std::printf("%s=", name);
    for (unsigned char c : value) {
        if (c >= 0x20 && c < 0x7F && c != '\\') std::printf("%c", c);
        else std::printf("\\x%02X", c);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qp_compose_tool SCRIPT\n");
        return 2;
    }
    std::ifstream script(argv[1], std::ios::binary);
    if (!script) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    ComInitialize();
    int status = 0;
    {
        std::unique_ptr<CMimeMessage> message = std::make_unique<CMimeMessage>();
        std::unique_ptr<CMimeMessage> outer;
        std::string line;
        while (std::getline(script, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::vector<std::string> raw = SplitTabs(line);
            std::vector<Field> f;
            for (size_t i = 1; i < raw.size(); ++i) f.push_back(Decode(raw[i]));
            const std::string& command = raw[0];
            auto need = [&](size_t count) { return f.size() >= count; };
            bool ok = false;
            bool known = true;
            if (command == "new") {
                message = std::make_unique<CMimeMessage>();
                ok = true;
            } else if (command == "new-noservice") {
                message = std::make_unique<CMimeMessage>(ServiceAsGiven{}, nullptr);
                ok = true;
            } else if (command == "from" && need(1)) {
                ok = message->SetFromAddress(f[0].get());
            } else if (command == "fromname" && need(2)) {
                ok = message->SetFromName(f[1].get(), Number(raw[1]));
            } else if (command == "subject" && need(2)) {
                ok = message->SetSubject(f[1].get(), Number(raw[1]));
            } else if (command == "texttype" && need(1)) {
                ok = message->SetTextType(f[0].get());
            } else if (command == "priority" && need(1)) {
                message->SetPriority(static_cast<int32_t>(std::strtol(raw[1].c_str(), nullptr, 10)));
                ok = true;
            } else if ((command == "to" || command == "cc" || command == "replyto") && need(3)) {
                RecipientList list = command == "to"   ? RecipientList::To
                                     : command == "cc" ? RecipientList::Cc
                                                       : RecipientList::ReplyTo;
                ok = message->AddRecipient(list, f[1].get(), f[2].get(), Number(raw[1]));
            } else if (command == "bcc" && need(1)) {
                ok = message->AddBlindRecipient(f[0].get());
            } else if (command == "text" && need(3)) {
                ok = message->AddTextPart(
                    f[2].get(), -1, static_cast<int32_t>(std::strtol(raw[1].c_str(), nullptr, 10)), Number(raw[2]));
            } else if (command == "textfile" && need(3)) {
                std::u16string text = Utf8FileAsUtf16(f[2]);
                ok = message->AddTextPart(
                    text.c_str(), -1, static_cast<int32_t>(std::strtol(raw[1].c_str(), nullptr, 10)), Number(raw[2]));
            } else if (command == "attach" && need(4)) {
                ok = message->AddFileAttachment(f[3].get(), f[2].get(), static_cast<EncodingScheme>(Number(raw[1])),
                                                Number(raw[2]));
            } else if (command == "inner") {
                outer = std::move(message);
                message = std::make_unique<CMimeMessage>();
                ok = true;
            } else if (command == "endinner" && outer) {
                std::unique_ptr<CMimeBodyPart> part(std::move(message));
                ok = outer->AppendPart(part);
                message = std::move(outer);
            } else if (command == "write" && need(1)) {
                ok = WriteMessage(*message, f[0], f.size() > 1 && raw[2] == "plain");
            } else if (command == "list") {
                PrintEscaped("from", message->FromAddress());
                PrintEscaped("to", message->ToList());
                PrintEscaped("cc", message->CcList());
                PrintEscaped("replyto", message->ReplyToList());
                PrintEscaped("bcc", message->BccList());
                ok = true;
            } else {
                known = false;
            }
            std::printf("%s\n", known ? (ok ? "ok" : "fail") : "error");
            if (!known) status = 1;
        }
    }
    std::fflush(stdout);
    ComUninitialize();
    return status;
}
