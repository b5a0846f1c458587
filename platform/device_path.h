// Paths that Windows opens as devices rather than as files on a disk: the
// reserved DOS device names in the last component of a path (NUL, CON,
// COM1, ...; "nul.txt" and "C:\x\nul.txt" name the same device) and the
// device spaces "\\.\", "\??\" and "\\?\GLOBALROOT". Opening one of them can
// block a thread for ever (a serial port waits for data), so such a path is
// refused before it is opened. The rule is one of the Windows names; it is
// written as plain text logic so that it is tested on both products.
#pragma once

// True when the path names a device as Windows reads paths. "\\?\" followed
// by a drive ("\\?\C:\...") or "UNC\" is a long file path, not a device.
bool NamesWindowsDevice(const char16_t* path);
