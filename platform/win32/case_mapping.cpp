// Unicode simple case mapping of one UTF-16 code unit, as the system maps it.
#include <windows.h>

#include "platform/text.h"

namespace platform {

namespace {

char16_t Mapped(char16_t c, DWORD how) {
  wchar_t out = 0;
  const wchar_t in = static_cast<wchar_t>(c);
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, how, &in, 1, &out, 1, nullptr, nullptr, 0) != 1)
    return c;
  return static_cast<char16_t>(out);
}

}  // namespace

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return Mapped(c, LCMAP_UPPERCASE);
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return Mapped(c, LCMAP_LOWERCASE);
}

}  // namespace platform
