#include "oauth/token_response.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// An allocator whose blocks are cleared before they are given back.
template <typename T>
struct ClearingAllocator {
    using value_type = T;
    ClearingAllocator() = default;
    template <typename U>
    ClearingAllocator(const ClearingAllocator<U>&) noexcept
    {}
    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, size_t count) noexcept
    {
        ClearSecret(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }
    template <typename U>
    bool operator==(const ClearingAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const ClearingAllocator<U>&) const noexcept
    {
        return false;
    }
};

using ClearedString = std::basic_string<char, std::char_traits<char>, ClearingAllocator<char>>;
using ClearedJson = nlohmann::basic_json<std::map, std::vector, ClearedString>;

enum class Member { kOther, kAccessToken, kExpiresIn, kError, kErrorDescription, kTokenType };

struct MemberName {
    const char* name;
    Member member;
};

constexpr MemberName kMembers[] = {
    {"access_token", Member::kAccessToken},           {"expires_in", Member::kExpiresIn}, {"error", Member::kError},
    {"error_description", Member::kErrorDescription}, {"token_type", Member::kTokenType},
};

std::string Printable(const ClearedString& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size() && shown.size() < kErrorTextLimit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        shown.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return shown;
}

// expires_in as a string: decimal digits alone.
int64_t SecondsOf(const ClearedString& text)
{
    if (text.empty() || text.size() > 12) return -1;
    int64_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

// The SAX events of the body: the members of the top object are kept.
class TokenHandler {
public:
    using number_integer_t = ClearedJson::number_integer_t;
    using number_unsigned_t = ClearedJson::number_unsigned_t;
    using number_float_t = ClearedJson::number_float_t;
    using string_t = ClearedJson::string_t;
    using binary_t = ClearedJson::binary_t;

    explicit TokenHandler(TokenResponse& response) : response_(response) {}

    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(number_integer_t value) { return Seconds(value); }
    bool number_unsigned(number_unsigned_t value)
    {
        return Seconds(value > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())
                           ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(value));
    }
    // The binary formats hand the number's text over in a plain string.
    template <typename Text>
    bool number_float(number_float_t value, const Text&)
    {
        return Seconds(value >= 0 && value < 1e12 ? static_cast<int64_t>(value) : -1);
    }
    bool string(string_t& value)
    {
        if (AtTop()) Take(value);
        return Value();
    }
    bool binary(binary_t&) { return Value(); }
    bool start_object(size_t)
    {
        if (depth_ == 0) object_ = true;
        ++depth_;
        current_ = Member::kOther;
        return true;
    }
    bool key(string_t& name)
    {
        current_ = Member::kOther;
        if (depth_ != 1) return true;
        for (const MemberName& known : kMembers)
            if (name == known.name) current_ = known.member;
        return true;
    }
    bool end_object()
    {
        --depth_;
        return true;
    }
    bool start_array(size_t)
    {
        ++depth_;
        return true;
    }
    bool end_array()
    {
        --depth_;
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool IsObject() const { return object_; }

private:
    bool AtTop() const { return depth_ == 1; }
    bool Value()
    {
        current_ = Member::kOther;
        return true;
    }
    bool Seconds(int64_t value)
    {
        if (AtTop() && current_ == Member::kExpiresIn) response_.expiresIn = value;
        return Value();
    }
    void Take(string_t& value)
    {
        switch (current_) {
        case Member::kAccessToken:
            response_.accessToken = SecretText(value.size());
            response_.accessToken.Text().assign(value.data(), value.size());
            break;
        case Member::kExpiresIn: response_.expiresIn = SecondsOf(value); break;
        case Member::kError: response_.error = Printable(value); break;
        case Member::kErrorDescription: response_.errorDescription = Printable(value); break;
        case Member::kTokenType: response_.tokenType = Printable(value); break;
        case Member::kOther: break;
        }
    }

    TokenResponse& response_;
    int depth_ = 0;
    bool object_ = false;
    Member current_ = Member::kOther;
};

} // namespace

TokenAnswer ReadTokenResponse(const std::string& body, TokenResponse& response)
{
    TokenHandler handler(response);
    bool parsed = false;
    try {
        parsed = ClearedJson::sax_parse(body.begin(), body.end(), &handler);
    } catch (...) {
        parsed = false;
    }
    if (!parsed || !handler.IsObject()) {
        response.accessToken = SecretText();
        return TokenAnswer::kNotJson;
    }
    return response.accessToken.Empty() ? TokenAnswer::kNoToken : TokenAnswer::kToken;
}
