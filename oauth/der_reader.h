// A reader of DER (X.690) that walks one level of a structure at a time: the
// few steps needed to take a key out of its PKCS#8 wrapping. It never copies
// and never reads past the bytes it was given; a length that runs past them,
// or is not in its shortest form, is a failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace der {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;

struct Element {
    uint8_t tag = 0;
    const uint8_t* value = nullptr;
    size_t length = 0;
};

class Reader {
public:
    Reader(const void* data, size_t size) : at_(static_cast<const uint8_t*>(data)), end_(at_ + size) {}
    explicit Reader(const Element& element) : Reader(element.value, element.length) {}

    // The next element, whatever its tag. False at the end or on bad DER.
    bool Next(Element& element);
    // The next element when it has `tag`.
    bool Expect(uint8_t tag, Element& element) { return Next(element) && element.tag == tag; }
    bool AtEnd() const { return at_ == end_; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Whether the element is the object identifier whose DER content is `oid`.
bool IsIdentifier(const Element& element, const uint8_t* oid, size_t length);

} // namespace der
