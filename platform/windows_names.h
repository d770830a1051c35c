// The names Windows can hold. Portable (pure functions), so the rules are the same wherever
// they are checked; host_names.h applies them on the host that needs them. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One name component (no separator) as Windows can hold it, by these rules:
// - a character no Windows name holds (: * ? " < > | and the control characters U+0001 to
//   U+001F) becomes its private-use stand-in U+F000 + c, the same one the Linux host mapping
//   uses, so the name reads back as itself there and a colon never names an NTFS stream;
// - a trailing dot or space (which Windows drops) becomes its stand-in U+F02E or U+F020;
// - a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, any case, with
//   or without an extension, spaces before the extension ignored) gets "_" after its stem:
//   "aux.txt" -> "aux_.txt", "CON" -> "CON_".
// Every other name is returned as it is.
std::u16string WindowsHoldableName(std::u16string_view name);

}  // namespace platform
