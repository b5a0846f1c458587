// The envelope drawn from any header list fits the room EnvelopeSize gives,
// and the list splitting of the front end ends on any text.
#include <cstdint>
#include <string>
#include <vector>

#include "front/list_tokens.h"
#include "smtp/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    size_t third = text.size() / 3;
    std::string to = text.substr(0, third), cc = text.substr(third, third), bcc = text.substr(2 * third);
    std::vector<char> envelope(EnvelopeSize(to, cc, bcc));
    uint32_t room = static_cast<uint32_t>(envelope.size());
    if (!BuildEnvelope(to, cc, bcc, envelope.data(), &room)) __builtin_trap();

    std::u16string wide(text.begin(), text.end());
    int position = 0;
    for (std::u16string entry = NextAddressToken(wide, position); !entry.empty();
         entry = NextAddressToken(wide, position)) {
        SplitAddressEntry(entry);
    }
    return 0;
}
