// Memory that held a password, a token or an encoding of one is overwritten
// before it is given back, so that no secret outlives the call in a freed
// block, a crash dump or the next caller's buffer.
//
// ClearSecret writes through a volatile pointer: a plain memset on memory that
// is about to be freed is a dead store that the compiler may drop. A string is
// cleared over its whole capacity, which also holds what a shorter value left
// behind.
#pragma once

#include <cstddef>
#include <string>

void ClearSecret(void* data, size_t size);
void ClearSecret(std::string& text);
void ClearSecret(std::u16string& text);

// A string of secret bytes that is cleared when it goes. It is not copied;
// grow it only within the room reserved up front, or the old block would be
// freed uncleared.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(size_t reserve) { text_.reserve(reserve); }
    ~SecretText() { ClearSecret(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other) {
            ClearSecret(text_);
            text_ = std::move(other.text_);
            other.text_.clear();
        }
        return *this;
    }

    std::string& Text() { return text_; }
    const std::string& Text() const { return text_; }
    const char* Data() const { return text_.data(); }
    size_t Size() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }

private:
    std::string text_;
};
