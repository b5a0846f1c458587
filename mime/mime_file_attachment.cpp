#include "mime/mime_file_attachment.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"
#include "mime/encoders.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/types.h"
#include "stream/output_sink.h"

namespace {

constexpr int32_t kQuotedPrintableLineBound = 240;
constexpr int32_t kFewestLines = 100;

// A chunk is a number of lines' worth of source bytes and of encoded output.
// Base64 and uuencode lines take whole groups of source bytes, so a chunk of
// whole lines changes no byte of the text, and some 256 KiB of the file go in
// one read (each read costs a system call, and on Windows an overlapped
// transfer with its wait). Quoted-printable lines end where the text says,
// and a chunk ends in a soft break: its size is part of the text, and stays.
struct SchemeParameters {
    EncodingScheme scheme;
    int32_t sourceBytesPerLine;
    int32_t (*outputBoundPerLine)();
    int32_t linesPerChunk;
};

const SchemeParameters kSchemes[] = {
    {EncodingScheme::Base64, 57, [] { return Base64EncodedSize(57, 0); }, 4600},
    {EncodingScheme::Uuencode, 45, [] { return UuEncodedSize(45); }, 5825},
    {EncodingScheme::QuotedPrintable, 76, [] { return kQuotedPrintableLineBound; }, 100},
};

int32_t LinesPerChunk(EncodingScheme scheme)
{
    for (const SchemeParameters& entry : kSchemes) {
        if (entry.scheme == scheme) return entry.linesPerChunk;
    }
    return kFewestLines;
}

// Reads exactly `length` bytes. ERROR_MORE_DATA counts as a successful read
// of the bytes it reports. A file that ends sooner has shrunk since it was
// opened: that is a failed read (ERROR_HANDLE_EOF), never a shorter
// attachment, so a message cut short is not sent as if whole.
bool ReadExactly(IoHandle file, uint8_t* buffer, uint32_t length)
{
    uint32_t filled = 0;
    if (!ReadUntilFull(file, buffer, length, filled)) return false;
    if (filled < length) {
        SetLastErrorCode(kErrorHandleEof);
        return false;
    }
    return true;
}

} // namespace

CMimeFileAttachment::CMimeFileAttachment() = default;

CMimeFileAttachment::~CMimeFileAttachment() = default;

std::unique_ptr<CMimeBodyPart> CMimeFileAttachment::Clone() const
{
    try {
        return std::unique_ptr<CMimeBodyPart>(new CMimeFileAttachment(*this));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CMimeFileAttachment::BindFile(const char16_t* path, IMultiLanguage* service, uint32_t codePage)
{
    if (!path) return false;
    size_t length = 0;
    while (path[length]) ++length;
    if (length > kMaxAttachmentPath) return false;
    if (!CharsetForCodePage(charsetName, codePage, service)) return false;
    std::memcpy(filePath, path, (length + 1) * sizeof(char16_t));
    return true;
}

bool CMimeFileAttachment::AssignContentType(const char16_t* type)
{
    NarrowString narrow;
    ToNarrow(type, ConversionCodePage(), narrow);
    if (narrow.IsAbsent() || narrow.Failed()) return false;
    try {
        contentType.assign(narrow.c_str(), narrow.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeFileAttachment::EncodingParameters(int32_t& outputBoundPerLine, int32_t& sourceBytesPerLine)
{
    for (const SchemeParameters& entry : kSchemes) {
        if (entry.scheme != encodingScheme) continue;
        encodingName = EncodingNameOf(entry.scheme);
        outputBoundPerLine = entry.outputBoundPerLine();
        sourceBytesPerLine = entry.sourceBytesPerLine;
        return true;
    }
    return false;
}

bool CMimeFileAttachment::EncodeChunk(const uint8_t* input, int32_t length, char* output, int32_t capacity,
                                      int32_t& written, bool first, bool last, uint32_t flags) const
{
    const bool dataStream = (flags & SmtpDataFormat) != 0;
    written = 0;
    switch (encodingScheme) {
    case EncodingScheme::Base64:
        // A full chunk holds whole 3-byte groups, so "no padding" never shows
        // there; it keeps the chunks joining into one base64 text.
        if (!EncodeBase64(input, length, output, &written, last ? 0 : Base64NoPadding)) return false;
        if (last) {
            output[written++] = '\r';
            output[written++] = '\n';
        }
        return true;
    case EncodingScheme::Uuencode:
        written = capacity;
        return EncodeUu(input, length, output, &written, filePath,
                        (first ? UuWriteBegin : 0) | (last ? UuWriteEnd : 0) | (dataStream ? UuStuffDots : 0));
    case EncodingScheme::QuotedPrintable:
        if (!EncodeQuotedPrintable(input, length, output, &written,
                                   (last ? 0 : QpSoftBreakAtEnd) | (dataStream ? QpStuffDots : 0))) {
            return false;
        }
        // The body ends in "=": the CR LF that follows the part (before the
        // next delimiter, or that ends the data) then is a soft line break.
        // Were it a hard one, every decoder would add CR LF to the file.
        if (last) output[written++] = '=';
        return true;
    }
    return false;
}

bool CMimeFileAttachment::WriteTo(COutputSink& sink, const char* boundary, uint32_t flags)
{
    if (!boundary) return false;
    int32_t outputBoundPerLine = 0;
    int32_t sourceBytesPerLine = 0;
    if (!EncodingParameters(outputBoundPerLine, sourceBytesPerLine)) return false;
    const int32_t linesPerChunk = LinesPerChunk(encodingScheme);

    // The file is opened before anything is written, so a missing file writes nothing.
    ScopedFile file(OpenFileForReading(filePath, FileShare::Read));
    if (file.Get() == kInvalidIoHandle) return false;
    // The size at the open is what is sent: bytes appended later are left out,
    // and a file that loses bytes fails the write.
    uint64_t remaining = 0;
    if (!GetFileSize64(file.Get(), remaining)) return false;

    std::string header;
    if (!BuildNamedPartHeader(header, boundary, filePath)) return false;
    if (!sink.Write(header.data(), static_cast<uint32_t>(header.size()))) return false;

    // A small file needs no more than its own lines and one more (its only
    // chunk is then shorter than the buffer, so it is the last), and never
    // fewer than kFewestLines, which leave room for uuencode's begin and end lines.
    const uint64_t fileLines = remaining / static_cast<uint64_t>(sourceBytesPerLine) + 1;
    const int32_t lines = static_cast<int32_t>(
        std::min<uint64_t>(std::max<uint64_t>(fileLines, kFewestLines), static_cast<uint64_t>(linesPerChunk)));
    const int32_t inputCapacity = lines * sourceBytesPerLine;
    const int32_t outputCapacity = lines * outputBoundPerLine;
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[inputCapacity]);
    std::unique_ptr<char[]> encoded(new (std::nothrow) char[outputCapacity]);
    if (!input || !encoded) return false;

    // Chunks are full until the last, which is shorter, and empty when the size
    // is a whole number of chunks.
    for (bool first = true;; first = false) {
        const uint32_t filled =
            static_cast<uint32_t>(std::min<uint64_t>(remaining, static_cast<uint64_t>(inputCapacity)));
        if (!ReadExactly(file.Get(), input.get(), filled)) return false;
        remaining -= filled;
        const bool last = filled < static_cast<uint32_t>(inputCapacity);
        int32_t written = 0;
        if (!EncodeChunk(input.get(), static_cast<int32_t>(filled), encoded.get(), outputCapacity, written, first, last,
                         flags)) {
            return false;
        }
        if (!sink.Write(encoded.get(), static_cast<uint32_t>(written))) return false;
        if (last) return true;
    }
}
