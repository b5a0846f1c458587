#include "smtp/message_dump.h"

#include <memory>

#include "mime/mime_message.h"
#include "platform/file.h"
#include "platform/io.h"
#include "smtp/caller_address.h"
#include "smtp/message_envelope.h"
#include "smtp/recipient_list.h"
#include "smtp/reply_io.h"
#include "stream/output_sink.h"

namespace {

// The dump file and its record, whose event is closed with it on every way out.
class DumpFile {
public:
    DumpFile(const char16_t* path, uint32_t waitLimit) : file_(CreateFileForOverlappedWriting(path))
    {
        if (file_.IsOpen() && event_.Create()) record_.event = event_.Get();
        record_.waitLimit = waitLimit;
    }

    bool IsOpen() const { return file_.IsOpen() && record_.event != nullptr; }
    IoHandle Handle() const { return file_.Get(); }
    OverlappedRecord* Record() { return &record_; }

private:
    ScopedFile file_;
    ScopedIoEvent event_;
    OverlappedRecord record_;
};

bool WriteSenderLine(COutputSink& sink, const char* sender)
{
    char command[kCommandLimit + 1];
    int length = FormatCommand(command, kCommandLimit, "MAIL FROM:<%s>\r\n", sender);
    return length >= 0 && sink.Write(command, static_cast<uint32_t>(length));
}

// The RCPT TO lines, unanswered: they join what gathers for the file.
bool WriteRecipientLines(COutputSink& sink, const char* list)
{
    return ForEachRecipient(list, [&sink](const char* address) {
        char command[kCommandLimit + 1];
        int length = FormatRecipientCommand(command, address);
        return length >= 0 && sink.Write(command, static_cast<uint32_t>(length));
    });
}

bool WriteDump(COutputSink& sink, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
               uint32_t flags)
{
    if (sender) {
        NarrowString converted;
        if (!ConvertCallerAddress(sender, converted) || !WriteSenderLine(sink, converted.c_str())) return false;
    } else if ((flags & DumpSender) && !WriteSenderLine(sink, message.FromAddress().c_str())) {
        return false;
    }

    if (recipients) {
        NarrowString list;
        if (!ConvertCallerRecipients(recipients, list) || !WriteRecipientLines(sink, list.c_str())) return false;
    } else if (flags & DumpRecipients) {
        std::unique_ptr<char[]> envelope = MessageEnvelope(message);
        if (!envelope || !WriteRecipientLines(sink, envelope.get())) return false;
    }

    static const char kDataLine[] = "DATA\r\n";
    return sink.Write(kDataLine, CommandLength(kDataLine)) && message.WriteTo(sink, nullptr, SmtpDataFormat);
}

} // namespace

bool DumpMessage(const char16_t* path, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
                 uint32_t flags, uint32_t waitLimit)
{
    DumpFile file(path, waitLimit);
    if (!file.IsOpen()) return false;
    // The file gets the large writes that the server gets. What was gathered
    // before a failure is written all the same: a dump that fails part-way
    // leaves what it wrote.
    COutputSink sink(file.Handle(), file.Record());
    bool written = WriteDump(sink, message, recipients, sender, flags);
    bool flushed = sink.Flush();
    return written && flushed;
}
