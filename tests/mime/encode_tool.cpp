// qp_encode_tool: encodes standard input with one of the transfer encoders and
// writes the result to standard output, so that decoders nobody here wrote
// can check it, and so that the encoder can be timed against other tools.
//
//   qp_encode_tool base64 [--flags N] [--chunk N]
//   qp_encode_tool qp     [--flags N] [--chunk N]
//   qp_encode_tool uu     [--flags N] [--chunk N] --name NAME
//   qp_encode_tool wordq  --charset NAME
//   qp_encode_tool wordb  --charset NAME
//   qp_encode_tool header --charset NAME      (prints "word " or "text " first)
//
// Without --chunk the whole input goes through one call. With it, the input is
// read and encoded in chunks as attachments are: base64 without padding and
// quoted-printable with a soft break at the end on every chunk but the last
// (the one that does not fill), uuencode with its begin line on the first
// chunk and its end lines on the last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "mime/encoded_words.h"
#include "mime/encoders.h"
#include "platform/text.h"

namespace {

struct Options {
    std::string scheme;
    uint32_t flags = 0;
    size_t chunk = 0;
    std::string charset = "utf-8";
    std::u16string name;
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: qp_encode_tool base64|qp|uu|wordq|wordb|header [--flags N] [--chunk N] "
                         "[--charset NAME] [--name NAME]\n");
    std::exit(2);
}

Options Parse(int argc, char** argv)
{
    if (argc < 2) Usage();
    Options options;
    options.scheme = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) Usage();
        const char* value = argv[++i];
        if (option == "--flags") {
            options.flags = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
        } else if (option == "--chunk") {
            options.chunk = static_cast<size_t>(std::strtoul(value, nullptr, 0));
        } else if (option == "--charset") {
            options.charset = value;
        } else if (option == "--name") {
            options.name = WidenText(kCodePageUtf8, value);
        } else {
            Usage();
        }
    }
    return options;
}

// Fills the buffer unless the input ends first; returns the bytes read.
size_t ReadFull(std::vector<uint8_t>& buffer)
{
    size_t total = 0;
    while (total < buffer.size()) {
        size_t got = std::fread(buffer.data() + total, 1, buffer.size() - total, stdin);
        if (got == 0) break;
        total += got;
    }
    return total;
}

std::vector<uint8_t> ReadAll()
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> block(1 << 16);
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), stdin)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + got);
    return all;
}

void Write(const char* data, int32_t length)
{
    if (length > 0 && std::fwrite(data, 1, static_cast<size_t>(length), stdout) != static_cast<size_t>(length)) {
        std::exit(1);
    }
}

int32_t RoomFor(const Options& options, int32_t length)
{
    if (options.scheme == "base64") return Base64EncodedSize(length, options.flags);
    if (options.scheme == "uu") return UuEncodedSize(length) + 4 * 260;
    return (length + 75) / 76 * 240 + 3;
}

bool EncodeChunk(const Options& options, const uint8_t* source, int32_t length, bool first, bool last,
                 std::vector<char>& room, int32_t& written)
{
    room.resize(static_cast<size_t>(RoomFor(options, length)));
    uint32_t flags = options.flags;
    if (options.scheme == "base64") {
        if (!last) flags |= Base64NoPadding;
        return EncodeBase64(source, length, room.data(), &written, flags);
    }
    if (options.scheme == "qp") {
        if (!last) flags |= QpSoftBreakAtEnd;
        return EncodeQuotedPrintable(source, length, room.data(), &written, flags);
    }
    if (options.scheme == "uu") {
        if (first) flags |= UuWriteBegin;
        if (last) flags |= UuWriteEnd;
        written = static_cast<int32_t>(room.size());
        return EncodeUu(source, length, room.data(), &written, options.name.c_str(), flags);
    }
    Usage();
}

int EncodeBody(const Options& options)
{
    std::vector<char> room;
    int32_t written = 0;
    if (options.chunk == 0) {
        std::vector<uint8_t> all = ReadAll();
        static const uint8_t kNothing = 0;
        const uint8_t* source = all.empty() ? &kNothing : all.data();
        if (!EncodeChunk(options, source, static_cast<int32_t>(all.size()), true, true, room, written)) return 1;
        Write(room.data(), written);
        return 0;
    }
    std::vector<uint8_t> buffer(options.chunk);
    for (bool first = true;; first = false) {
        size_t got = ReadFull(buffer);
        bool last = got < buffer.size();
        if (!EncodeChunk(options, buffer.data(), static_cast<int32_t>(got), first, last, room, written)) return 1;
        Write(room.data(), written);
        if (last) return 0;
    }
}

int EncodeWord(const Options& options)
{
    std::vector<uint8_t> all = ReadAll();
    static const uint8_t kNothing = 0;
    const uint8_t* source = all.empty() ? &kNothing : all.data();
    int32_t length = static_cast<int32_t>(all.size());
    const char* charset = options.charset.c_str();
    if (options.scheme == "header") {
        std::string out;
        bool encoded = false;
        if (!EncodeHeaderText(source, length, charset, out, encoded)) return 1;
        Write(encoded ? "word " : "text ", 5);
        Write(out.data(), static_cast<int32_t>(out.size()));
        return 0;
    }
    std::vector<char> room(options.charset.size() + 8 + 3 * all.size() + 8);
    int32_t written = 0;
    bool ok = options.scheme == "wordq" ? EncodeWordQ(source, length, room.data(), &written, charset, nullptr)
                                        : EncodeWordB(source, length, room.data(), &written, charset);
    if (!ok) return 1;
    Write(room.data(), written);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    static char inputBuffer[1 << 16];
    static char outputBuffer[1 << 16];
    std::setvbuf(stdin, inputBuffer, _IOFBF, sizeof inputBuffer);
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    Options options = Parse(argc, argv);
    int status = 2;
    if (options.scheme == "base64" || options.scheme == "qp" || options.scheme == "uu") {
        status = EncodeBody(options);
    } else if (options.scheme == "wordq" || options.scheme == "wordb" || options.scheme == "header") {
        status = EncodeWord(options);
    } else {
        Usage();
    }
    if (std::fflush(stdout) != 0) return 1;
    return status;
}
