// Unicode text helpers of the platform layer: UTF-8 <-> UTF-16 and the per-code-unit case
// mapping the engine's name index and wildcard matcher use.
// Thread-safe: pure functions (the C.UTF-8 locale object is created once and never changed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Length of the valid UTF-8 sequence at text[i] (1-4) and its code point; 0 when the bytes
// there are not one (overlong, surrogate, truncated, above U+10FFFF). REQUIRES: i < size.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Strict UTF-8 -> UTF-16. Invalid byte sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 -> UTF-8. Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Unicode simple case mapping of one UTF-16 code unit (towupper_l / towlower_l on C.UTF-8).
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string UpperString(std::u16string_view text);
std::u16string LowerString(std::u16string_view text);

// The character comparison of the wildcard matcher: true when the two code units are equal
// under the user-locale comparison with no flags (callers upper-case both first).
bool CharsEqual(char16_t a, char16_t b);

}  // namespace platform
