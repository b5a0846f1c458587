#include "smtp/message_envelope.h"

#include <new>

#include "mime/mime_message.h"
#include "smtp/envelope.h"

std::unique_ptr<char[]> MessageEnvelope(const CMimeMessage& message)
{
    uint32_t size = EnvelopeSize(message.ToList(), message.CcList(), message.BccList());
    std::unique_ptr<char[]> envelope(new (std::nothrow) char[size]);
    if (!envelope || !BuildEnvelope(message.ToList(), message.CcList(), message.BccList(), envelope.get(), &size)) {
        return nullptr;
    }
    return envelope;
}
