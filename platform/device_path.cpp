#include "platform/device_path.h"

#include <cstddef>

#include "platform/ascii_case.h"

namespace {

// The DOS device names, each of which also names the device with any
// extension and trailing blanks. COM and LPT take a digit 0 to 9 or a
// superscript 1, 2 or 3.
const char16_t* const kPlainDeviceNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
const char16_t* const kNumberedDeviceNames[] = {u"COM", u"LPT"};
const char16_t kSuperscriptDigits[] = {u'\u00B9', u'\u00B2', u'\u00B3'};

// Device spaces, compared without regard to ASCII case and with "/" read as "\".
const char16_t* const kDeviceSpaces[] = {u"\\\\.\\", u"\\??\\", u"\\\\?\\GLOBALROOT"};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Folded(char16_t c) { return c == u'/' ? u'\\' : FoldAscii(c); }

bool StartsWithFolded(const char16_t* text, const char16_t* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        if (!*text || Folded(*text) != Folded(*prefix)) return false;
    }
    return true;
}

bool EqualsFolded(const char16_t* text, size_t length, const char16_t* name)
{
    size_t i = 0;
    for (; i < length; ++i) {
        if (!name[i] || Folded(text[i]) != Folded(name[i])) return false;
    }
    return name[i] == 0;
}

bool IsDeviceDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return true;
    for (char16_t digit : kSuperscriptDigits) {
        if (c == digit) return true;
    }
    return false;
}

// The last component of the path, after the last separator or a drive ("C:nul").
const char16_t* LastComponent(const char16_t* path)
{
    const char16_t* last = path;
    for (const char16_t* p = path; *p; ++p) {
        if (IsSeparator(*p) || (*p == u':' && p == path + 1)) last = p + 1;
    }
    return last;
}

// The base name ends at the first "." or ":", and blanks before that end are dropped.
size_t BaseNameLength(const char16_t* component)
{
    size_t length = 0;
    while (component[length] && component[length] != u'.' && component[length] != u':') ++length;
    while (length > 0 && component[length - 1] == u' ') --length;
    return length;
}

bool IsDeviceName(const char16_t* name, size_t length)
{
    for (const char16_t* device : kPlainDeviceNames) {
        if (EqualsFolded(name, length, device)) return true;
    }
    if (length != 4 || !IsDeviceDigit(name[3])) return false;
    for (const char16_t* device : kNumberedDeviceNames) {
        if (EqualsFolded(name, 3, device)) return true;
    }
    return false;
}

bool InDeviceSpace(const char16_t* path)
{
    for (const char16_t* space : kDeviceSpaces) {
        if (StartsWithFolded(path, space)) return true;
    }
    return false;
}

} // namespace

bool NamesWindowsDevice(const char16_t* path)
{
    if (!path || !*path) return false;
    if (InDeviceSpace(path)) return true;
    const char16_t* component = LastComponent(path);
    return IsDeviceName(component, BaseNameLength(component));
}
