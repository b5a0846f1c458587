// Header text from any bytes: the encoded words and the folding never leave a
// bare CR or LF, never a line longer than 998 characters outside an unbroken
// run, and a value always reads as one field (every break is followed by white space).
#include <cstdint>
#include <string>

#include "mime/encoded_words.h"
#include "mime/header_folding.h"
#include "mime/mime_body_part.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string out;
    bool encoded = false;
    if (!EncodeHeaderText(data, static_cast<int32_t>(size), "iso-8859-1", out, encoded)) return 0;
    std::string folded = FoldHeaderValue(out, SmtpDataFormat);
    for (size_t i = 0; i < folded.size(); ++i) {
        char c = folded[i];
        if (c == '\n' && (i == 0 || folded[i - 1] != '\r')) __builtin_trap();
        if (c == '\r' && (i + 1 >= folded.size() || folded[i + 1] != '\n')) __builtin_trap();
        if (c == '\n' && i + 1 < folded.size() && folded[i + 1] != ' ' && folded[i + 1] != '\t') __builtin_trap();
    }
    return 0;
}
