#include "mime/mime_text.h"

#include <climits>
#include <cstring>
#include <new>

#include "mime/code_page_text.h"
#include "stream/output_sink.h"

namespace {

// A line holds at most 998 characters before its CR LF: SMTP's limit of 1000.
constexpr int kLineLimit = 998;
// Every step appends at most two bytes, so the buffer is written out when it
// holds this much, before the next step.
constexpr size_t kFlushLevel = kStagingBufferSize - 2;

class StagingBuffer {
public:
    explicit StagingBuffer(COutputSink& sink) : sink_(sink) {}

    void Append(char byte) { bytes_[size_++] = byte; }
    void AppendLineBreak()
    {
        bytes_[size_++] = '\r';
        bytes_[size_++] = '\n';
    }
    bool Fits(size_t length) const { return length <= kStagingBufferSize - size_; }
    void Append(const std::string& text)
    {
        std::memcpy(bytes_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    bool FlushIfFull() { return size_ < kFlushLevel || Flush(); }
    bool Flush()
    {
        bool ok = sink_.Write(bytes_, static_cast<uint32_t>(size_));
        size_ = 0;
        return ok;
    }

private:
    COutputSink& sink_;
    char bytes_[kStagingBufferSize];
    size_t size_ = 0;
};

// The length of the line break at text[at]: 2 for CR LF, 1 for a bare CR or LF, 0 for none.
size_t LineBreakAt(const std::string& text, size_t at)
{
    if (text[at] == '\n') return 1;
    if (text[at] != '\r') return 0;
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

} // namespace

CMimeText::CMimeText() { std::memcpy(charsetName, kDefaultCharset, std::strlen(kDefaultCharset) + 1); }

CMimeText::~CMimeText() = default;

std::unique_ptr<CMimeBodyPart> CMimeText::Clone() const
{
    try {
        auto copy = std::make_unique<CMimeText>();
        copy->text = text;
        copy->contentType = contentType;
        std::memcpy(copy->charsetName, charsetName, kCharsetFieldSize);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CMimeText::AssignContentType(const char* type)
{
    try {
        // A message without a text type (@type empty or NULL) still has text
        // parts, and a part's Content-Type must name a type.
        contentType = type && *type ? type : "text/plain";
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeText::LoadText(const char16_t* source, int32_t length, IMultiLanguage* service, uint32_t codePage)
{
    if (!source) return false;
    if (service) {
        std::string bytes;
        if (!EncodeForCodePage(service, codePage, source, bytes)) return false;
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
        text.swap(bytes);
        return CharsetForCodePage(charsetName, codePage, service);
    }
    // Without a service nothing can be converted: the UTF-16 units go as they lie.
    size_t units = 0;
    while (source[units]) ++units;
    size_t whole = 2 * units;
    size_t count = length < 0 ? whole : static_cast<size_t>(length);
    if (count > whole) count = whole; // never past the text's terminator
    if (count > static_cast<size_t>(INT32_MAX)) return false;
    try {
        text.assign(reinterpret_cast<const char*>(source), count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return CharsetForCodePage(charsetName, codePage, nullptr);
}

bool CMimeText::BuildPartHeader(std::string& header, const char* boundary)
{
    try {
        std::string lines;
        AppendPartFirstLine(lines, boundary);
        lines += "\r\nContent-Type: ";
        lines += ContentType();
        lines += ";\r\n\tcharset=\"";
        lines += CharsetName();
        lines += "\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        header.swap(lines);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeText::WriteTo(COutputSink& sink, const char* boundary, uint32_t flags)
{
    if (!boundary) return false;
    std::string header;
    if (!BuildPartHeader(header, boundary)) return false;

    StagingBuffer staging(sink);
    if (staging.Fits(header.size())) {
        staging.Append(header);
    } else if (!sink.Write(header.data(), static_cast<uint32_t>(header.size()))) {
        return false;
    }

    // Line breaks are made CR LF first, and only then are the line limit and
    // the doubling of a leading "." applied: a bare CR or LF left as it is, or
    // a CR LF pair split by the limit, would let a lenient server find the end
    // of the data inside the text.
    const bool stuffDots = (flags & SmtpDataFormat) != 0;
    int column = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!staging.FlushIfFull()) return false;
        if (column == kLineLimit) {
            staging.AppendLineBreak();
            column = 0;
            continue;
        }
        if (column == 0 && stuffDots && text[i] == '.') {
            staging.Append('.');
            column = 1;
            continue;
        }
        if (size_t breakLength = LineBreakAt(text, i)) {
            staging.AppendLineBreak();
            column = 0;
            i += breakLength;
            continue;
        }
        staging.Append(text[i]);
        ++column;
        ++i;
    }
    if (column == kLineLimit) {
        if (!staging.FlushIfFull()) return false;
        staging.AppendLineBreak();
    }
    return staging.Flush();
}
