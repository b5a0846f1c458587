// The CA file of a TLS channel, read for both TLS libraries through our own
// checked open (file.h): a regular disk file, never a device, a directory or
// a FIFO, never a wait in the open, and kTlsCaFileLimit bytes at the most,
// read whole on both platforms.
#pragma once

#include <string>

// The file's bytes in `text`; false with the reason, in UTF-8, in `reason`.
bool ReadCaFile(const std::u16string& path, std::string& text, std::string& reason);
