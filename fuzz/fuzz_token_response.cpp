// What a token endpoint sends, read back from bytes: the input's first byte
// picks the size of the pieces the response arrives in, the rest is every
// byte the endpoint sends before it closes. The reader must keep within its
// bound whatever the framing, and the JSON of a complete response must give a
// token or a reason, with error texts that a message can show.
#include <cstdint>
#include <cstring>
#include <string>

#include "oauth/http_response.h"
#include "oauth/token_response.h"

namespace {

void Check(bool holds)
{
    if (!holds) __builtin_trap();
}

bool Showable(const std::string& text)
{
    if (text.size() > kErrorTextLimit) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = data[0] == 0 ? size : data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    HttpResponseReader reader;
    HttpRead read = HttpRead::kMore;
    for (size_t at = 0; at < length && read == HttpRead::kMore; at += piece)
        read = reader.Feed(bytes + at, piece < length - at ? piece : length - at);
    if (read == HttpRead::kMore) read = reader.Finish();
    Check(read != HttpRead::kMore);
    Check(reader.Body().size() <= kHttpResponseLimit);
    Check(reader.Body().size() <= length);

    // The JSON reader takes what any body holds, complete or not.
    TokenResponse response;
    TokenAnswer answer = ReadTokenResponse(reader.Body(), response);
    Check((answer == TokenAnswer::kToken) == !response.accessToken.Empty());
    Check(Showable(response.error) && Showable(response.errorDescription) && Showable(response.tokenType));
    return 0;
}
