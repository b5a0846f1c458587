#include "mime/mime_attachment.h"

#include <new>

#include "mime/attachment_name.h"
#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"
#include "mime/path_name.h"
#include "platform/text.h"

const char* EncodingNameOf(EncodingScheme scheme)
{
    switch (scheme) {
    case EncodingScheme::Base64: return "base64";
    case EncodingScheme::Uuencode: return "uuencode";
    case EncodingScheme::QuotedPrintable: return "quoted-printable";
    default: return nullptr;
    }
}

CMimeAttachment::~CMimeAttachment() = default;

bool CMimeAttachment::SelectEncoding(EncodingScheme scheme)
{
    if (!EncodingNameOf(scheme)) return false;
    encodingScheme = scheme;
    return true;
}

bool CMimeAttachment::BuildPartHeader(std::string& header, const char* boundary)
{
    return BuildNamedPartHeader(header, boundary, u"rawdata");
}

bool CMimeAttachment::BuildNamedPartHeader(std::string& header, const char* boundary, const char16_t* name)
{
    try {
        std::u16string fileName = FileNameOfPath(name ? std::u16string_view(name) : std::u16string_view());
        std::string nameValue;
        std::string filenameParameter;
        if (NameNeedsEncoding(fileName)) {
            // From the caller's UTF-16 text, so that the name is right whatever
            // the conversion code page.
            std::string utf8 = NarrowText(kCodePageUtf8, fileName);
            nameValue = EncodedNameValue(utf8);
            filenameParameter = ExtendedFilenameParameter(utf8);
        } else {
            // An ASCII name goes out in the conversion code page as it always has.
            NarrowFileName narrowName;
            ToNarrow(fileName.c_str(), ConversionCodePage(), narrowName);
            if (narrowName.Failed()) return false;
            nameValue = QuotedParameterValue(std::string_view(narrowName.c_str(), narrowName.size()));
            filenameParameter = "filename=" + nameValue;
        }
        // Before the part is first written its scheme still names the encoding.
        const char* encoding = encodingName ? encodingName : EncodingNameOf(encodingScheme);

        std::string lines;
        AppendPartFirstLine(lines, boundary);
        lines += "\r\nContent-Type: ";
        lines += contentType;
        lines += ";\r\n\tcharset=\"";
        lines += charsetName;
        // The parameters are separated by ";" (RFC 2045): without it, parsers
        // drop the name or read it into the charset.
        lines += "\";\r\n\tname=";
        lines += nameValue;
        lines += "\r\nContent-Transfer-Encoding: ";
        lines += encoding ? encoding : "";
        lines += "\r\nContent-Disposition: attachment;\r\n\t";
        lines += filenameParameter;
        lines += "\r\n\r\n";
        header.swap(lines);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
