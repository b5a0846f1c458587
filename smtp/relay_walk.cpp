#include "smtp/relay_walk.h"

#include "platform/types.h"

namespace {

bool IsSeparator(char16_t c) { return c == u';' || c == u','; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trimmed(const std::u16string& text, size_t begin, size_t end)
{
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

uint32_t AttemptBudget(uint32_t left, size_t attemptsToMake)
{
    if (left == kInfinite || attemptsToMake <= 1) return left;
    uint32_t share = static_cast<uint32_t>(left / attemptsToMake);
    if (share < kMinimumAttemptTime && left >= kMinimumAttemptTime) return kMinimumAttemptTime;
    return share;
}

std::vector<std::u16string> SplitRelayList(const std::u16string& server)
{
    std::vector<std::u16string> relays;
    size_t begin = 0;
    for (size_t i = 0; i <= server.size(); ++i) {
        if (i < server.size() && !IsSeparator(server[i])) continue;
        std::u16string relay = Trimmed(server, begin, i);
        if (!relay.empty()) relays.push_back(relay);
        begin = i + 1;
    }
    bool hasSeparator = false;
    for (char16_t c : server) hasSeparator = hasSeparator || IsSeparator(c);
    if (!hasSeparator || relays.empty()) return {server};
    return relays;
}
