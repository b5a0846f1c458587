#include "mime/mime_message.h"

#include <cstdio>
#include <new>

#include "mime/boundary.h"
#include "mime/code_page_text.h"
#include "mime/content_type_lookup.h"
#include "mime/conversion_code_page.h"
#include "mime/header_bytes.h"
#include "mime/mime_file_attachment.h"
#include "mime/mime_text.h"
#include "stream/output_sink.h"

namespace {

MultiLanguagePtr OwnOrGivenService(IMultiLanguage* service)
{
    // A failed creation is not reported: the message then has no service.
    return service ? ShareService(service) : CreateMultiLanguage();
}

bool WriteText(COutputSink& sink, const std::string& text)
{
    if (text.size() > UINT32_MAX) return false;
    return sink.Write(text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace

CMimeMessage::CMimeMessage(IMultiLanguage* service) : CMimeHeader(OwnOrGivenService(service)) {}

CMimeMessage::CMimeMessage(ServiceAsGiven, MultiLanguagePtr service) : CMimeHeader(std::move(service)) {}

CMimeMessage::~CMimeMessage()
{
    // The parts go first, then the header fields, and the service last.
    parts.clear();
}

// The room grows by half of what is there, not by one slot: reserving exactly
// one more each time copies the whole list on every part, which makes a long
// @attachments list quadratic in its length.
void CMimeMessage::ReserveRoomForOneMore()
{
    if (parts.size() < parts.capacity()) return;
    parts.reserve(parts.size() + parts.size() / 2 + 4);
}

bool CMimeMessage::InsertPart(std::unique_ptr<CMimeBodyPart>& part, int32_t position)
{
    if (!part) return false;
    try {
        // Room first: once it is there, the insertion itself cannot fail, so
        // the part stays with the caller exactly when the result is false.
        ReserveRoomForOneMore();
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t index = position < 1 ? 0 : static_cast<size_t>(position) - 1;
    if (index > parts.size()) index = parts.size();
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(index), std::move(part));
    return true;
}

bool CMimeMessage::AppendPart(std::unique_ptr<CMimeBodyPart>& part)
{
    if (!part) return false;
    try {
        ReserveRoomForOneMore();
    } catch (const std::bad_alloc&) {
        return false;
    }
    parts.push_back(std::move(part));
    return true;
}

std::unique_ptr<CMimeBodyPart> CMimeMessage::Clone() const
{
    try {
        auto copy = std::make_unique<CMimeMessage>(ServiceAsGiven{}, ShareService(MultiLanguage()));
        copy->CopyHeaderFields(*this);
        copy->displayName = displayName;
        for (const auto& part : parts) {
            // A part whose clone cannot be made is left out.
            std::unique_ptr<CMimeBodyPart> partCopy = part->Clone();
            if (partCopy) copy->AppendPart(partCopy);
        }
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CMimeMessage::BuildPartHeader(std::string& header, const char* boundary)
{
    bool multipart = boundary && *boundary;
    if (multipart && parts.size() < 2) return true;
    try {
        char line[32];
        int length = std::snprintf(line, sizeof line, "X-Priority: %d\r\n", static_cast<int>(Priority()));
        std::string text(line, static_cast<size_t>(length));
        if (multipart) {
            text += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"";
            text += boundary;
            text += "\"\r\n";
        }
        header.swap(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeMessage::WriteEmbeddedPrefix(COutputSink& sink, const char* outerBoundary)
{
    std::string prefix;
    try {
        prefix = "\r\n\r\n--";
        prefix += outerBoundary;
        prefix += "\r\nContent-Type: message/rfc822\r\n\tname=\"";
        prefix += displayName;
        prefix += "\"\r\nContent-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment;\r\n\tfilename=\"";
        prefix += displayName;
        prefix += "\"\r\n\r\n";
    } catch (const std::bad_alloc&) {
        return false;
    }
    return WriteText(sink, prefix);
}

bool CMimeMessage::WriteClosingLine(COutputSink& sink, const std::string& boundary)
{
    char line[45];
    int length = std::snprintf(line, sizeof line, "\r\n\r\n--%s--\r\n", boundary.c_str());
    if (length < 0 || static_cast<size_t>(length) >= sizeof line) return false;
    return sink.Write(line, static_cast<uint32_t>(length));
}

bool CMimeMessage::WriteTo(COutputSink& sink, const char* boundary, uint32_t flags)
{
    std::string ownBoundary;
    try {
        ownBoundary = MakeBoundary(PartCount());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (boundary && *boundary && !WriteEmbeddedPrefix(sink, boundary)) return false;
    if (!CMimeHeader::WriteTo(sink, ownBoundary.c_str(), flags)) return false;

    std::string mimeLines;
    if (!BuildPartHeader(mimeLines, ownBoundary.c_str())) return false;
    if (!WriteText(sink, mimeLines)) return false;

    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i]->WriteTo(sink, ownBoundary.c_str(), flags)) return false;
        // A part's bytes are on their way before the next part opens its file;
        // the last part's go out with the closing line.
        if (i + 1 < parts.size() && !sink.Flush()) return false;
    }
    if (!ownBoundary.empty() && !WriteClosingLine(sink, ownBoundary)) return false;
    return true;
}

bool CMimeMessage::AddTextPart(const char16_t* text, int32_t length, int32_t position, uint32_t codePage)
{
    if (!text) return false;
    std::unique_ptr<CMimeText> textPart(new (std::nothrow) CMimeText);
    if (!textPart) return false;
    if (!textPart->LoadText(text, length, MultiLanguage(), codePage)) return false;
    // The text type is copied now: a later SetTextType does not reach this part.
    if (!textPart->AssignContentType(ContentType())) return false;
    std::unique_ptr<CMimeBodyPart> part(std::move(textPart));
    return InsertPart(part, position);
}

bool CMimeMessage::AddFileAttachment(const char16_t* path, const char16_t* contentType, EncodingScheme scheme,
                                     uint32_t codePage)
{
    if (!path) return false;
    // The file name goes into the part header and the whole path into a
    // uuencode begin line: a line break in them would start lines of its own.
    NarrowFileName narrowPath;
    ToNarrow(path, ConversionCodePage(), narrowPath);
    if (narrowPath.Failed() || HoldsLineBreakOrNul(narrowPath.c_str(), narrowPath.size())) return false;

    std::unique_ptr<CMimeFileAttachment> attachment(new (std::nothrow) CMimeFileAttachment);
    if (!attachment) return false;
    if (!attachment->BindFile(path, MultiLanguage(), codePage)) return false;
    if (!attachment->SelectEncoding(scheme)) return false;
    try {
        std::u16string type;
        if (contentType) {
            type = contentType;
        } else if (LookUpContentType(path, type) == kErrorOutOfMemory) {
            return false;
        }
        if (!attachment->AssignContentType(type.c_str())) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The content type ends up in the part header as well.
    const char* assigned = attachment->ContentType();
    if (HoldsLineBreakOrNul(assigned, std::char_traits<char>::length(assigned))) {
        if (contentType || !attachment->AssignContentType(kFallbackContentType)) return false;
    }
    std::unique_ptr<CMimeBodyPart> part(std::move(attachment));
    return AppendPart(part);
}
