// An attachment whose content is a file on the server's disk. The part keeps
// only the path: each WriteTo opens the file (read sharing only, so a writer
// that holds it open makes the write fail rather than send a changing file),
// takes its size, reads exactly that many bytes in chunks of 100 encoded lines,
// encodes and writes each chunk, and closes it. A file of any size costs the
// same fixed buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mime/mime_attachment.h"
#include "platform/mlang.h"

// Paths are held in a field of 260 characters and a terminator; a longer path
// is refused rather than cut, which would name another file.
constexpr size_t kMaxAttachmentPath = 260;

class CMimeFileAttachment : public CMimeAttachment {
public:
    CMimeFileAttachment();
    ~CMimeFileAttachment() override;

    // Fails when the record or boundary is absent, the file cannot be opened,
    // read or encoded, ends before the size it had when opened (it was cut
    // while being sent), or a write fails; bytes written before stay written.
    bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) override;
    std::unique_ptr<CMimeBodyPart> Clone() const override;

    // The charset of the code page, then the path. False when the charset
    // cannot be named or the path is longer than kMaxAttachmentPath.
    bool BindFile(const char16_t* path, IMultiLanguage* service, uint32_t codePage);
    // The type in the conversion code page; false when memory runs out.
    bool AssignContentType(const char16_t* type);
    // Sets the encoding name and gives the scheme's output bound and source
    // bytes per line; false for an unknown scheme.
    bool EncodingParameters(int32_t& outputBoundPerLine, int32_t& sourceBytesPerLine);

    const char16_t* FilePath() const { return filePath; }

private:
    bool EncodeChunk(const uint8_t* input, int32_t length, char* output, int32_t capacity, int32_t& written, bool first,
                     bool last, uint32_t flags) const;

    char16_t filePath[kMaxAttachmentPath + 1] = {};
};
