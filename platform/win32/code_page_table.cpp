#include "platform/code_page_table.h"

#include <windows.h>

namespace platform {

// Decodes every byte on its own; bytes the code page leaves undefined stay empty.
std::array<std::optional<char16_t>, 256> HostCodePageTable(unsigned codePage) {
  std::array<std::optional<char16_t>, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out[2] = {};
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2) == 1) {
      table[b] = static_cast<char16_t>(out[0]);
    }
  }
  return table;
}

}  // namespace platform
