// The message written to a file in the form in which it is sent: the client's
// side of a transaction without its replies and without the end-of-data line.
// The file is created anew, written from its start, and shared with nobody
// while it is open; a dump that fails part-way leaves what it wrote. No
// connection is involved.
#pragma once

#include <cstdint>

class CMimeMessage;

// DumpMessage: write the MAIL FROM line / the RCPT TO lines before the message.
constexpr uint32_t DumpSender = 1;
constexpr uint32_t DumpRecipients = 2;
// The bound on each of the dump's writes when the caller gives none: the
// default @timeout. A dump file is a regular file, but its disk may still stall.
constexpr uint32_t kDefaultDumpWaitLimit = 10000;

// The message as a transaction sends it after DATA, preceded by "DATA\r\n"
// (and by the sender and recipient lines when `flags` ask for them).
// `recipients` (a list of addresses) and `sender`, when not null, replace the
// message's envelope and sender, and are written whatever `flags` say. Only a
// regular disk file is written; each write waits at most `waitLimit`
// milliseconds.
bool DumpMessage(const char16_t* path, CMimeMessage& message, const char16_t* recipients, const char16_t* sender,
                 uint32_t flags, uint32_t waitLimit = kDefaultDumpWaitLimit);
