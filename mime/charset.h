// The charset names that label the caller's text.
//
// CharsetForCodePage asks the multi-language service (platform/mlang.h): the
// system's on Windows, our stand-in on POSIX; without a service only code page
// 0 and 28591 can be named ("iso-8859-1"). Running out of memory is a failure
// of the operation, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mlang.h"

constexpr size_t kCharsetFieldSize = 50; // a charset name of at most 49 characters and a terminator
constexpr const char* kDefaultCharset = "iso-8859-1";

// On success the field holds the service's web charset name for the code page.
// On failure the field is unchanged.
bool CharsetForCodePage(char (&field)[kCharsetFieldSize], uint32_t codePage, IMultiLanguage* service);
