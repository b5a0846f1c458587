// The interface of every piece of a message: the message itself, its header,
// text parts and file attachments. Parts are destroyed through this base.
//
// WriteTo writes the part's bytes into the sink that its caller hands it
// (stream/output_sink.h), which gathers them for one handle and record or one
// writer. It returns false at the first failure (what was written stays
// written, once the sink's owner has flushed it). The boundary is the enclosing message's:
// empty when the part is the message's only part, null when absent (only a
// message accepts that; other parts fail). Nothing here throws: running out of
// memory is a failure of the operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class COutputSink;

// WriteTo flag: the output goes into an SMTP DATA stream, so a "." that starts
// a line is doubled and header continuation lines begin with a TAB.
constexpr uint32_t SmtpDataFormat = 8;

class CMimeBodyPart {
public:
    virtual ~CMimeBodyPart();
    virtual bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) = 0;
    virtual const char* ContentType() const = 0;
    virtual const char* CharsetName() const; // "iso-8859-1"
    // A new part of the same class owned by the caller, or null when memory runs out.
    virtual std::unique_ptr<CMimeBodyPart> Clone() const = 0;
    // The header text that precedes the part's content.
    virtual bool BuildPartHeader(std::string& header, const char* boundary) = 0;

protected:
    // The line that opens a part's header: "MIME-Version: 1.0" for a part that
    // stands alone (empty boundary), else an empty line and the delimiter
    // "--" with at most 32 characters of the boundary. Throws std::bad_alloc.
    static void AppendPartFirstLine(std::string& header, const char* boundary);

    CMimeBodyPart() = default;
    CMimeBodyPart(const CMimeBodyPart&) = default;
    CMimeBodyPart& operator=(const CMimeBodyPart&) = default;
};
