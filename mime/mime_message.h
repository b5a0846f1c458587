// The mail message of one call: its header fields (CMimeHeader) and an ordered
// list of body parts that it owns. WriteTo serialises the whole message onto
// any handle: the header block (in one transfer, never split), the MIME lines,
// every part in list order, and the closing boundary line, all gathered into
// writes of up to kOutputSinkCapacity bytes in the caller's sink, which is
// flushed after every part but the last; the caller flushes the rest, so that
// what follows the message (the end of data) joins its last bytes. With two or more
// parts the body is multipart/mixed with a boundary made afresh for every write.
//
// A part passes to the message only when InsertPart or AppendPart succeeds;
// on failure the caller's pointer still owns it. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mime/mime_attachment.h"
#include "mime/mime_header.h"

// Constructor tag: hold exactly the service given, none included, and create none.
struct ServiceAsGiven {};

class CMimeMessage : public CMimeHeader {
public:
    // With a service, holds a counted reference to it. Without one, creates the
    // system's multi-language service; when that fails the message has none,
    // and texts that need a code page cannot be set.
    explicit CMimeMessage(IMultiLanguage* service = nullptr);
    CMimeMessage(ServiceAsGiven, MultiLanguagePtr service);
    ~CMimeMessage() override;

    // `boundary`: null or empty for the whole mail, the enclosing message's when
    // this message is itself a part.
    bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) override;
    std::unique_ptr<CMimeBodyPart> Clone() const override;
    // The X-Priority line, and with a boundary and two or more parts the MIME
    // lines that announce the multipart body.
    bool BuildPartHeader(std::string& header, const char* boundary) override;

    // 1-based; a position below 1 counts as 1, one past the end appends.
    bool InsertPart(std::unique_ptr<CMimeBodyPart>& part, int32_t position);
    bool AppendPart(std::unique_ptr<CMimeBodyPart>& part);

    // A text part in the code page, at the position, typed with the text type
    // that holds now. `length` counts bytes and matters only without a service;
    // kWholeText takes the text up to its terminator.
    static constexpr int32_t kWholeText = -1;
    static constexpr int32_t kFirstPosition = 1;
    bool AddTextPart(const char16_t* text, int32_t length, int32_t position, uint32_t codePage);
    // A file attachment appended after the parts added so far. The file is
    // neither opened nor checked until the message is written. With no content
    // type, the type is looked up by the file's extension. Fails for an unknown
    // scheme, a code page without a charset name, a path longer than 260
    // characters, and a path or content type whose bytes hold CR, LF or NUL.
    bool AddFileAttachment(const char16_t* path, const char16_t* contentType, EncodingScheme scheme, uint32_t codePage);

    size_t PartCount() const { return parts.size(); }
    const CMimeBodyPart* Part(size_t index) const { return parts[index].get(); }
    const std::string& DisplayName() const { return displayName; }

private:
    void ReserveRoomForOneMore();
    bool WriteEmbeddedPrefix(COutputSink& sink, const char* outerBoundary);
    bool WriteClosingLine(COutputSink& sink, const std::string& boundary);

    std::vector<std::unique_ptr<CMimeBodyPart>> parts;
    std::string displayName = "email";
};
