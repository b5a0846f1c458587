#include "mime/message_id.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "mime/host_domain.h"
#include "platform/unique_values.h"

namespace {

constexpr const char* kDomainStandIn = "localhost.localdomain";

std::atomic<uint64_t> messagesMade{0};

// A failed random source still leaves time, process and counter, which are
// unique within this machine on their own.
uint64_t RandomPart()
{
    uint64_t bits = 0;
    if (!RandomBytes(&bits, sizeof bits)) bits = 0;
    return bits;
}

// A name that would not read as a dot-atom (RFC 5322, 3.6.4) is not used.
bool IsDotAtomDomain(const std::string& name)
{
    for (char c : name) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.') return false;
    }
    return name.find("..") == std::string::npos;
}

} // namespace

std::string MakeMessageId()
{
    try {
        char left[80];
        std::snprintf(left, sizeof left, "%llx.%x.%llx.%016llx",
                      static_cast<unsigned long long>(SystemTimeMilliseconds()), CurrentProcessId(),
                      static_cast<unsigned long long>(messagesMade.fetch_add(1, std::memory_order_relaxed)),
                      static_cast<unsigned long long>(RandomPart()));
        std::string domain = FullyQualifiedHostName();
        if (domain.empty() || !IsDotAtomDomain(domain)) domain = kDomainStandIn;
        return "<" + std::string(left) + "@" + domain + ">";
    } catch (const std::bad_alloc&) {
        return {};
    }
}
