#include "mime/mime_header.h"

#include <climits>
#include <cstring>
#include <new>

#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"
#include "mime/date_line.h"
#include "mime/encoded_words.h"
#include "mime/header_bytes.h"
#include "mime/header_folding.h"
#include "mime/message_id.h"
#include "platform/ascii_case.h"
#include "stream/output_sink.h"

namespace {

bool EqualsIgnoringAsciiCase(const char16_t* text, const char* expected)
{
    for (; *expected; ++text, ++expected) {
        if (FoldAscii(*text) != static_cast<unsigned char>(*expected)) return false;
    }
    return *text == u'\0';
}

// An address as the bytes that go between angle brackets and into MAIL FROM or
// RCPT TO. False when it cannot be converted, or when its bytes would break the
// line, close the brackets, add SMTP parameters or split into more recipients
// than the header shows.
bool ConvertAddress(const char16_t* address, NarrowString& narrow)
{
    ToNarrow(address, ConversionCodePage(), narrow);
    if (narrow.IsAbsent() || narrow.Failed()) return false;
    return IsEnvelopeAddress(narrow.c_str(), narrow.size());
}

// Backslashes are doubled first, so that the escapes put before the quotes are
// not doubled themselves.
std::string QuotedDisplayName(const std::string& bytes)
{
    std::string doubled;
    doubled.reserve(bytes.size() + 2);
    for (char c : bytes) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    std::string quoted = "\"";
    quoted.reserve(doubled.size() * 2 + 2);
    for (char c : doubled) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool HeaderText(const std::string& bytes, const char* charset, std::string& out, bool& isEncodedWord)
{
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    isEncodedWord = false;
    return EncodeHeaderText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), charset,
                            out, isEncodedWord);
}

bool HeaderText(const std::string& bytes, const char* charset, std::string& out)
{
    bool isEncodedWord = false;
    return HeaderText(bytes, charset, out, isEncodedWord);
}

// The sender's name goes into From as it stands, unlike the names of the
// address lists, unless it holds a character that changes how the line reads
// (a comma starts a second address, a semicolon ends a group, a parenthesis a
// comment, a quote or backslash is taken as quoting): such a name is quoted as
// the address lists quote theirs, so that it reads back as it was given.
bool ChangesTheFromLine(const std::string& name) { return name.find_first_of("()<>[]:;@\\,\"") != std::string::npos; }

// A name too long for one encoded word is several, separated by spaces.
// RFC 2047 (6.2) has readers drop the space between adjacent encoded words,
// but in a display name Python's email parser keeps one there; inside a quoted
// string every reader tried (Python's email, reformime) joins them as written.
bool IsSplitEncodedName(const std::string& text, bool isEncodedWord)
{
    return isEncodedWord && text.find(' ') != std::string::npos;
}

bool SenderText(const std::string& name, const char* charset, std::string& out)
{
    bool isEncodedWord = false;
    if (!HeaderText(name, charset, out, isEncodedWord)) return false;
    if ((!isEncodedWord && ChangesTheFromLine(out)) || IsSplitEncodedName(out, isEncodedWord)) {
        out = QuotedDisplayName(out);
    }
    return true;
}

} // namespace

MultiLanguagePtr ShareService(IMultiLanguage* service)
{
    if (service) service->AddRef();
    return MultiLanguagePtr(service);
}

CMimeHeader::CMimeHeader(MultiLanguagePtr service) : multiLanguage(std::move(service)), messageId(MakeMessageId()) {}

CMimeHeader::~CMimeHeader() = default;

void CMimeHeader::CopyHeaderFields(const CMimeHeader& source)
{
    fromAddress = source.fromAddress;
    replyToList = source.replyToList;
    toList = source.toList;
    ccList = source.ccList;
    // A clone is the same message: were the blind recipients left out, a clone
    // sent in place of its source would silently lose them. They appear in no
    // header, so copying them shows them to nobody.
    bccList = source.bccList;
    subject = source.subject;
    textType = source.textType;
    priority = source.priority;
    fromName = source.fromName;
    std::memcpy(subjectCharset, source.subjectCharset, kCharsetFieldSize);
    std::memcpy(fromNameCharset, source.fromNameCharset, kCharsetFieldSize);
}

std::unique_ptr<CMimeBodyPart> CMimeHeader::Clone() const
{
    try {
        auto copy = std::make_unique<CMimeHeader>(ShareService(multiLanguage.get()));
        copy->CopyHeaderFields(*this);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CMimeHeader::SetTextType(const char16_t* type)
{
    if (!type || !(EqualsIgnoringAsciiCase(type, "text/plain") || EqualsIgnoringAsciiCase(type, "text/html"))) {
        return false;
    }
    NarrowString narrow;
    ToNarrow(type, ConversionCodePage(), narrow);
    if (narrow.IsAbsent() || narrow.Failed()) return false;
    try {
        textType.assign(narrow.c_str(), narrow.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeHeader::SetFromAddress(const char16_t* address)
{
    if (!address) return false;
    NarrowString narrow;
    if (!ConvertAddress(address, narrow)) return false;
    try {
        fromAddress.assign(narrow.c_str(), narrow.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeHeader::SetEncodedText(const char16_t* text, uint32_t codePage, std::string& field,
                                 char (&charsetField)[kCharsetFieldSize])
{
    if (!text) return false;
    std::string bytes;
    if (!EncodeForCodePage(multiLanguage.get(), codePage, text, bytes)) return false;
    field.swap(bytes);
    // The text stays set when its charset cannot be named.
    return CharsetForCodePage(charsetField, codePage, multiLanguage.get());
}

bool CMimeHeader::SetFromName(const char16_t* name, uint32_t codePage)
{
    return SetEncodedText(name, codePage, fromName, fromNameCharset);
}

bool CMimeHeader::SetSubject(const char16_t* text, uint32_t codePage)
{
    return SetEncodedText(text, codePage, subject, subjectCharset);
}

std::string& CMimeHeader::ListOf(RecipientList list)
{
    switch (list) {
    case RecipientList::Cc: return ccList;
    case RecipientList::ReplyTo: return replyToList;
    case RecipientList::To:
    default: return toList;
    }
}

bool CMimeHeader::AddRecipient(RecipientList list, const char16_t* address, const char16_t* name, uint32_t codePage)
{
    if (!address && !name) return false;
    try {
        // The entry is made whole before the list is touched, so that a failure
        // at any step leaves the list as it was.
        std::string entry;
        if (name) {
            std::string bytes;
            if (!EncodeForCodePage(multiLanguage.get(), codePage, name, bytes)) return false;
            char charset[kCharsetFieldSize] = {};
            if (!CharsetForCodePage(charset, codePage, multiLanguage.get())) return false;
            if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
            std::string text;
            bool isEncodedWord = false;
            if (!EncodeHeaderText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                  charset, text, isEncodedWord)) {
                return false;
            }
            entry = isEncodedWord && !IsSplitEncodedName(text, isEncodedWord) ? text : QuotedDisplayName(text);
        }
        if (address) {
            NarrowString narrow;
            if (!ConvertAddress(address, narrow)) return false;
            if (name) entry += ' ';
            entry += '<';
            entry.append(narrow.c_str(), narrow.size());
            entry += '>';
        }
        std::string& target = ListOf(list);
        target.reserve(target.size() + 2 + entry.size());
        if (!target.empty()) target += ", ";
        target += entry;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeHeader::AddBlindRecipient(const char16_t* address)
{
    if (!address) return false;
    NarrowString narrow;
    if (!ConvertAddress(address, narrow)) return false;
    try {
        bccList.reserve(bccList.size() + 1 + narrow.size());
        if (!bccList.empty()) bccList += ',';
        bccList.append(narrow.c_str(), narrow.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CMimeHeader::BuildHeaderBlock(std::string& block, uint32_t flags) const
{
    std::string fromValue;
    if (!fromName.empty() && !SenderText(fromName, fromNameCharset, fromValue)) return false;
    if (!fromValue.empty() && !fromAddress.empty()) fromValue += ' ';
    if (!fromAddress.empty()) {
        fromValue += '<';
        fromValue += fromAddress;
        fromValue += '>';
    }
    std::string subjectValue;
    if (!subject.empty() && !HeaderText(subject, subjectCharset, subjectValue)) return false;

    // Sized from the fields before it is filled: field names and line ends,
    // the Date and Message-ID lines, and the values as folding may grow them.
    constexpr size_t kFixedRoom = 128;
    block.reserve(kFixedRoom + messageId.size() + FoldedSizeBound(fromValue.size()) +
                  FoldedSizeBound(subjectValue.size()) + FoldedSizeBound(toList.size()) +
                  FoldedSizeBound(replyToList.size()) + FoldedSizeBound(ccList.size()));

    if (dateLine.empty()) dateLine = FormatDateLine();
    block += dateLine;
    block += "\r\n";
    if (!messageId.empty()) {
        block += "Message-ID: ";
        block += messageId;
        block += "\r\n";
    }
    if (!fromValue.empty()) {
        block += "From: ";
        AppendFoldedHeaderValue(block, fromValue, flags);
        block += "\r\n";
    }
    if (!subject.empty()) {
        block += "Subject: ";
        AppendFoldedHeaderValue(block, subjectValue, flags);
        block += "\r\n";
    }
    struct ListLine {
        const char* name;
        const std::string& list;
    };
    const ListLine lists[] = {{"To: ", toList}, {"Reply-To: ", replyToList}, {"CC: ", ccList}};
    for (const ListLine& line : lists) {
        if (line.list.empty()) continue;
        block += line.name;
        AppendFoldedAddressList(block, line.list);
        block += "\r\n";
    }
    return true;
}

bool CMimeHeader::WriteTo(COutputSink& sink, const char* boundary, uint32_t flags)
{
    std::string block;
    try {
        if (!BuildHeaderBlock(block, flags)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (block.size() > UINT32_MAX) return false;
    // One write, so that the header reaches the socket in one piece.
    return sink.WriteWhole(block.data(), static_cast<uint32_t>(block.size()));
}
