#include "smtp/secret_text.h"

void ClearSecret(void* data, size_t size)
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void ClearSecret(std::string& text)
{
    // Within the capacity the resize moves nothing, so the old bytes are the ones cleared.
    text.resize(text.capacity());
    ClearSecret(&text[0], text.size());
    text.clear();
}

void ClearSecret(std::u16string& text)
{
    text.resize(text.capacity());
    ClearSecret(&text[0], text.size() * sizeof(char16_t));
    text.clear();
}
