// The caller's UTF-16 text as bytes of a code page.
//
// EncodeForCodePage goes through the multi-language service (platform/mlang.h)
// and converts nothing without one. ToNarrow is the plain conversion of
// addresses, content types, file names and charset names, in the code page the
// caller gives (ConversionCodePage() of mime/conversion_code_page.h), into a
// buffer that keeps short results inline. Running out of memory is a failure
// of the operation, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mlang.h"

// Code page 0 stands for the system's ANSI code page; the service is handed
// the number that it stands for.
uint32_t ResolveAnsiCodePage(uint32_t codePage);

// The converted bytes, exactly, with no terminator belonging to the value.
bool EncodeForCodePage(IMultiLanguage* service, uint32_t codePage, const char16_t* text, std::string& result);

// A terminated 8-bit text that keeps up to Inline bytes in storage of its own
// and allocates only for a longer result. (Not called NarrowText: that name is
// the whole-string conversion of platform/text.h.)
template <size_t Inline>
class NarrowTextBuffer {
public:
    NarrowTextBuffer() = default;
    NarrowTextBuffer(const NarrowTextBuffer&) = delete;
    NarrowTextBuffer& operator=(const NarrowTextBuffer&) = delete;

    bool IsAbsent() const { return absent_; }
    bool Failed() const { return failed_; } // out of memory, or the conversion failed
    bool OnHeap() const { return heap_ != nullptr; }
    const char* c_str() const { return heap_ ? heap_.get() : inline_; }
    size_t size() const { return size_; }

    // Used by ToNarrow. Reserve gives room for `bytes` bytes (null when memory
    // runs out); Finish records the result length without its terminator.
    char* Reserve(size_t bytes);
    void Finish(size_t length, bool ok);
    void MarkAbsent() { absent_ = true; }

private:
    char inline_[Inline] = {};
    std::unique_ptr<char[]> heap_;
    size_t size_ = 0;
    bool absent_ = false;
    bool failed_ = false;
};

using NarrowString = NarrowTextBuffer<128>;
using NarrowFileName = NarrowTextBuffer<261>;

// The whole text with its terminator in one call of the system conversion. An
// absent text gives an absent result.
void ToNarrow(const char16_t* text, uint32_t codePage, NarrowString& out);
void ToNarrow(const char16_t* text, uint32_t codePage, NarrowFileName& out);
