// What every attachment shares: its transfer encoding, its content type, the
// charset its header names, and the part header that names the attachment.
// The content itself comes from a derived class (CMimeFileAttachment).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mime/charset.h"
#include "mime/mime_body_part.h"

enum class EncodingScheme : uint32_t { Base64 = 0, Uuencode = 1, QuotedPrintable = 2 };

class CMimeAttachment : public CMimeBodyPart {
public:
    ~CMimeAttachment() override;

    bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) override = 0;
    const char* ContentType() const override { return contentType.c_str(); }
    const char* CharsetName() const override { return charsetName; }
    std::unique_ptr<CMimeBodyPart> Clone() const override = 0;
    // The named header with the name "rawdata".
    bool BuildPartHeader(std::string& header, const char* boundary) override;
    // The delimiter (or "MIME-Version: 1.0" alone), Content-Type with charset
    // and name, Content-Transfer-Encoding, Content-Disposition with filename,
    // and the empty line. `name` is a path: only its last component is written.
    virtual bool BuildNamedPartHeader(std::string& header, const char* boundary, const char16_t* name);

    // Base64, Uuencode and QuotedPrintable are accepted; any other value is
    // refused and leaves the scheme as it was.
    bool SelectEncoding(EncodingScheme scheme);
    EncodingScheme Encoding() const { return encodingScheme; }

protected:
    CMimeAttachment() = default;
    CMimeAttachment(const CMimeAttachment&) = default;

    EncodingScheme encodingScheme = EncodingScheme::Base64;
    std::string contentType;
    char charsetName[kCharsetFieldSize] = {};
    const char* encodingName = nullptr; // set when the part is written
};

// The name of a scheme ("base64", "uuencode", "quoted-printable"), or null.
const char* EncodingNameOf(EncodingScheme scheme);
