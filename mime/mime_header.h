// The header fields of a message and the header block they make (Date, From,
// Subject, To, Reply-To, CC). Blind-copy recipients are kept apart as bare
// addresses and never appear in a header line.
//
// Reply-To, To and Cc are kept in the form in which they are written: entries
// joined by ", ", each an address in angle brackets, optionally after a display
// name that is a quoted string (backslashes doubled, quotes escaped), one
// encoded word, or several encoded words inside a quoted string. The transport relies on that form to find the addresses.
//
// Every setter returns false on failure, out of memory included, and then
// leaves its field as it was. Addresses whose converted bytes are not one
// envelope address (IsEnvelopeAddress: control bytes, white space, angle
// brackets, list separators, more than 254 bytes) are refused: they would add
// lines to the header, commands or parameters to the SMTP dialogue, or
// recipients that the header does not show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mime/charset.h"
#include "mime/mime_body_part.h"
#include "platform/mlang.h"

enum class RecipientList { To, Cc, ReplyTo };

// A new counted reference to the same service (none for none).
MultiLanguagePtr ShareService(IMultiLanguage* service);

class CMimeHeader : public CMimeBodyPart {
public:
    // Holds the reference as given; none is allowed.
    explicit CMimeHeader(MultiLanguagePtr service);
    ~CMimeHeader() override;

    // Writes the header block in one transfer (COutputSink::WriteWhole); the boundary is not used.
    bool WriteTo(COutputSink& sink, const char* boundary, uint32_t flags) override;
    const char* ContentType() const override { return textType.c_str(); }
    std::unique_ptr<CMimeBodyPart> Clone() const override;
    // A header adds nothing to the header text.
    bool BuildPartHeader(std::string& header, const char* boundary) override { return true; }
    // "text/plain" or "text/html" in any case, kept as spelled; anything else fails.
    virtual bool SetTextType(const char16_t* type);

    bool SetFromAddress(const char16_t* address);
    bool SetFromName(const char16_t* name, uint32_t codePage);
    bool SetSubject(const char16_t* subject, uint32_t codePage);
    void SetPriority(int32_t value) { priority = value; }
    // Appends one entry: a display name, an address, or both. Fails when both
    // are absent; the list is unchanged on every failure.
    bool AddRecipient(RecipientList list, const char16_t* address, const char16_t* name, uint32_t codePage);
    bool AddBlindRecipient(const char16_t* address);

    IMultiLanguage* MultiLanguage() const { return multiLanguage.get(); }
    const std::string& MessageId() const { return messageId; }
    const std::string& FromAddress() const { return fromAddress; }
    const std::string& ReplyToList() const { return replyToList; }
    const std::string& ToList() const { return toList; }
    const std::string& CcList() const { return ccList; }
    const std::string& BccList() const { return bccList; }
    const std::string& Subject() const { return subject; }
    const std::string& TextType() const { return textType; }
    int32_t Priority() const { return priority; }
    const std::string& FromName() const { return fromName; }
    const char* SubjectCharset() const { return subjectCharset; }
    const char* FromNameCharset() const { return fromNameCharset; }

protected:
    // Copies every field but the service, blind recipients included. Throws
    // std::bad_alloc when memory runs out.
    void CopyHeaderFields(const CMimeHeader& source);

private:
    bool SetEncodedText(const char16_t* text, uint32_t codePage, std::string& field,
                        char (&charsetField)[kCharsetFieldSize]);
    std::string& ListOf(RecipientList list);
    bool BuildHeaderBlock(std::string& block, uint32_t flags) const;

    MultiLanguagePtr multiLanguage;
    std::string messageId; // with its angle brackets; empty (and no line) when it could not be made
    // The Date line, made the first time the header block is built and kept
    // from then on, as the Message-ID is made once: the copy that the dump
    // writes and the mail the server receives carry the same date, even when
    // a second turns between the two.
    mutable std::string dateLine;
    std::string fromAddress;
    std::string replyToList;
    std::string toList;
    std::string ccList;
    std::string bccList;
    std::string subject;
    std::string textType;
    int32_t priority = 3;
    std::string fromName;
    char subjectCharset[kCharsetFieldSize] = {};
    char fromNameCharset[kCharsetFieldSize] = {};
};
