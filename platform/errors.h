// The thread's last system error code and the system's message texts.
#pragma once

#include <cstdint>
#include <string>

// The calling thread's last system error code, set by every failing call of
// this layer: what GetLastError and SetLastError read and write.
uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);

// The system's own text for an error code or HRESULT, in the user's default
// language, as FormatMessageW gives it with FORMAT_MESSAGE_FROM_SYSTEM and no
// inserts. Returns false (and an empty text) when the system has none.
bool SystemMessageText(uint32_t code, std::u16string& text);
