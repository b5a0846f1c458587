#include "platform/com.h"

#include <objbase.h>

HResult ComInitialize() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

HResult ComInitializeMultithreaded() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

void ComUninitialize() { CoUninitialize(); }
