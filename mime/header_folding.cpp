#include "mime/header_folding.h"

#include "mime/mime_body_part.h"

namespace {

// The counter of a From or Subject value starts as if "Subject: " (9
// characters) stood on the line, and a line is broken before it reaches 998.
// An address list starts as if "Reply-To: " (10), its longest field name, did.
constexpr int kValueStartColumn = 9;
constexpr int kListStartColumn = 10;
constexpr int kValueFoldColumn = 997;

bool IsLineBreakByte(char c) { return c == '\r' || c == '\n'; }
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t'; }

// The caller's line break at value[at]: the run of CR, LF, spaces and TABs that
// starts there. It becomes one CR LF, followed by the white space that stood
// after the run's last CR or LF, or by `foldChar` when none did. Nothing is
// emitted for a run at the end of the value, or when the current line holds
// only folding white space (a line of white space alone may read as the empty
// line that ends the header block). Returns where copying resumes; `lineBroken`
// tells the caller that a new line has started.
size_t FoldCallerLineBreak(std::string& out, std::string_view value, size_t at, char foldChar, bool lineHasText,
                           bool& lineBroken)
{
    size_t end = at;
    size_t lastBreak = at;
    while (end < value.size() && (IsLineBreakByte(value[end]) || IsWhiteSpace(value[end]))) {
        if (IsLineBreakByte(value[end])) lastBreak = end;
        ++end;
    }
    lineBroken = false;
    if (end == value.size()) return end;
    if (lineHasText) {
        out += "\r\n";
        if (lastBreak + 1 == end) out += foldChar;
        lineBroken = true;
    }
    return lastBreak + 1;
}

// The line being written, and where it may still be folded. A fold goes
// before white space that the value holds and adds only CR LF, so unfolding
// (RFC 5322, 2.2.3) gives back the value exactly; text after a fold that adds
// a character of its own would read differently.
class LineFolder {
public:
    LineFolder(std::string& out, char foldChar, int startColumn) : out_(out), foldChar_(foldChar), counter_(startColumn)
    {}

    // `breakableRun`: a value without white space on the line is broken
    // anyway (CR LF and foldChar) when it reaches the limit; an address list
    // is not, since a break inside an address would change it.
    void Emit(char byte, bool breakableRun)
    {
        if (counter_ >= kValueFoldColumn) FoldBefore(byte, breakableRun);
        if (IsWhiteSpace(byte) && lineHasText_) lastSpaceAt_ = out_.size();
        out_ += byte;
        ++counter_;
        if (!IsWhiteSpace(byte)) lineHasText_ = true;
    }

    void StartLine(int column)
    {
        counter_ = column;
        lineHasText_ = false;
        lastSpaceAt_ = std::string::npos;
    }

    bool LineHasText() const { return lineHasText_; }

private:
    void FoldBefore(char byte, bool breakableRun)
    {
        if (IsWhiteSpace(byte) && lineHasText_) {
            out_ += "\r\n";
            StartLine(0);
        } else if (lastSpaceAt_ != std::string::npos) {
            size_t lineStart = lastSpaceAt_ + 2;
            out_.insert(lastSpaceAt_, "\r\n");
            counter_ = static_cast<int>(out_.size() - lineStart);
            lineHasText_ = counter_ > 1; // the white space, then the text after it
            lastSpaceAt_ = std::string::npos;
        } else if (breakableRun) {
            out_ += "\r\n";
            out_ += foldChar_;
            StartLine(0);
        }
    }

    std::string& out_;
    char foldChar_;
    int counter_;
    bool lineHasText_ = true; // the field name stands on the first line
    size_t lastSpaceAt_ = std::string::npos;
};

// Tracks double-quoted strings (RFC 5322, 3.2.4) with their backslash escapes:
// a comma inside one is part of a display name, not the end of an entry.
class QuoteTracker {
public:
    void See(char byte)
    {
        if (escaped_) {
            escaped_ = false;
        } else if (inQuotes_ && byte == '\\') {
            escaped_ = true;
        } else if (byte == '"') {
            inQuotes_ = !inQuotes_;
        }
    }
    bool InQuotes() const { return inQuotes_; }

private:
    bool inQuotes_ = false;
    bool escaped_ = false;
};

} // namespace

void AppendFoldedHeaderValue(std::string& out, std::string_view value, uint32_t flags)
{
    const char foldChar = (flags & SmtpDataFormat) ? '\t' : ' ';
    LineFolder line(out, foldChar, kValueStartColumn);
    size_t i = 0;
    while (i < value.size()) {
        char byte = value[i];
        if (IsLineBreakByte(byte)) {
            bool lineBroken = false;
            i = FoldCallerLineBreak(out, value, i, foldChar, line.LineHasText(), lineBroken);
            if (lineBroken) line.StartLine(0);
            continue;
        }
        line.Emit(byte, true);
        ++i;
    }
}

std::string FoldHeaderValue(std::string_view value, uint32_t flags)
{
    std::string out;
    out.reserve(FoldedSizeBound(value.size()));
    AppendFoldedHeaderValue(out, value, flags);
    return out;
}

void AppendFoldedAddressList(std::string& out, std::string_view list)
{
    LineFolder line(out, '\t', kListStartColumn);
    QuoteTracker quotes;
    size_t i = 0;
    while (i < list.size()) {
        char byte = list[i];
        if (byte == ',' && !quotes.InQuotes()) {
            out += ",\r\n\t";
            ++i;
            if (i < list.size() && list[i] == ' ') ++i;
            line.StartLine(1);
            continue;
        }
        if (IsLineBreakByte(byte)) {
            bool lineBroken = false;
            i = FoldCallerLineBreak(out, list, i, '\t', line.LineHasText(), lineBroken);
            if (lineBroken) line.StartLine(0);
            continue;
        }
        quotes.See(byte);
        line.Emit(byte, false);
        ++i;
    }
}

std::string FoldAddressList(std::string_view list)
{
    std::string out;
    out.reserve(FoldedSizeBound(list.size()));
    AppendFoldedAddressList(out, list);
    return out;
}

size_t FoldedSizeBound(size_t length) { return 4 * length + 3 * (length / (kValueFoldColumn - 1) + 1); }
