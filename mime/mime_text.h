// A text body part: the text as bytes of the caller's code page, sent as
// "8bit" with only the adjustments that SMTP needs on the way: every line
// break goes out as CR LF, no line grows beyond 998 characters, and in a DATA
// stream a "." that starts a line is doubled. The text is written through a
// fixed staging buffer, so its length costs writes, not memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mime/charset.h"
#include "mime/mime_body_part.h"
#include "platform/mlang.h"

constexpr size_t kStagingBufferSize = 4096;

class CMimeText : public CMimeBodyPart {
public:
    CMimeText();
    ~CMimeText() override;

    // Fails when the overlapped record or the boundary is absent (an empty boundary is valid).
    bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) override;
    const char* ContentType() const override { return contentType.c_str(); }
    const char* CharsetName() const override { return charsetName; }
    std::unique_ptr<CMimeBodyPart> Clone() const override;
    bool BuildPartHeader(std::string& header, const char* boundary) override;
    // Replaces the content type with a copy of the text; false when memory runs out.
    virtual bool AssignContentType(const char* type);

    // With a service the whole text (the length ignored) is converted to the
    // code page; without one, `length` bytes of the UTF-16 text as it lies in
    // memory are kept (negative: all of it). The result is that of naming the
    // code page's charset. A failed conversion keeps the previous text.
    bool LoadText(const char16_t* text, int32_t length, IMultiLanguage* service, uint32_t codePage);

    const std::string& Text() const { return text; }
    int32_t TextLength() const { return static_cast<int32_t>(text.size()); }

private:
    std::string text;
    std::string contentType;
    char charsetName[kCharsetFieldSize] = {};
};
