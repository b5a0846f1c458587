// A UTF-16 path as the UTF-8 name that the POSIX file calls take. An unpaired
// surrogate is kept as its own three bytes, as a Windows name keeps the unit:
// the text layer's UTF-8 conversion writes U+FFFD there, as WideCharToMultiByte
// does, which would make two names that differ only in such a unit one file.
#pragma once

#include <string>

std::string PosixPath(const char16_t* path);
