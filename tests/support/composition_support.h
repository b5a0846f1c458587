// What the composition, dump and transaction tests share: writing a part or
// message to a file through a sink and reading the bytes back, masking the Date
// lines and boundaries of a whole message, and small text helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mime/mime_body_part.h"
#include "tests/support/temp_dir.h"

struct WrittenBytes {
    bool ok = false;
    std::string bytes;
};

// Creates the file, writes the part with the boundary (null for none) and
// flags through an overlapped record, closes it and reads it back.
WrittenBytes WriteToFile(CMimeBodyPart& part, const std::string& path, const char* boundary,
                         uint32_t flags = SmtpDataFormat);

// Every Date line becomes "Date: <date>", every well-formed Message-ID line
// "Message-ID: <id>"; every distinct boundary, in order of
// first appearance, becomes "<B1>", "<B2>", ...
std::string MaskMessage(const std::string& message);

// The message as WriteTo writes it into a DATA stream (written to `path`),
// Date line and boundary masked: what a transaction or a dump must carry.
std::string MaskedDataStream(CMimeBodyPart& message, const std::string& path);

// The boundaries of a message in order of first appearance.
std::vector<std::string> BoundariesIn(const std::string& message);

// The lines of a text split at CR LF (the CR LF not included).
std::vector<std::string> CrLfLines(const std::string& text);

std::u16string Utf16(const std::string& utf8);
