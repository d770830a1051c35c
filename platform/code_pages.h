// The two 8-bit code pages of the engine: ANSI is Windows-1252, OEM is code page 437.
// Tables are built once from iconv; characters a code page lacks become its default
// character '?'. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string UnicodeToAnsi(std::u16string_view text);
std::u16string AnsiToUnicode(std::string_view bytes);
// Straight between Unicode and code page 437, which has a character for every byte: no
// detour through ANSI, where bytes it lacks (box drawing, Greek) would all become '?'.
std::string UnicodeToOem(std::u16string_view text);
std::u16string OemToUnicode(std::string_view bytes);
// Byte-for-byte conversions between the two code pages (CharToOem / OemToChar).
std::string AnsiToOem(std::string_view bytes);
std::string OemToAnsi(std::string_view bytes);

}  // namespace platform
