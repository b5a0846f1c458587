// The envelope of a message: the recipients that its To, Cc and Bcc lists name,
// drawn by the transport's rules (smtp/envelope.h) from the message's lists.
#pragma once

#include <memory>

class CMimeMessage;

// The envelope list, terminated; null when memory runs out.
std::unique_ptr<char[]> MessageEnvelope(const CMimeMessage& message);
