/*
 * Builds the byte-to-character table by handing iconv one byte at a time and keeping only results
 * of exactly one UTF-16 unit. Without a converter the whole table stays empty.
 */
#include "platform/code_page_table.h"

#include <iconv.h>

namespace platform {

// Decodes every byte on its own with iconv; bytes iconv rejects stay empty.
std::array<std::optional<char16_t>, 256> HostCodePageTable(unsigned codePage) {
  std::array<std::optional<char16_t>, 256> table{};
  const char* iconvName = codePage == 1252 ? "WINDOWS-1252" : codePage == 437 ? "IBM437" : "";
  iconv_t cd = iconv_open("UTF-16LE", iconvName);
  for (int b = 0; b < 256; ++b) {
    if (cd == reinterpret_cast<iconv_t>(-1)) break;
    // Back to the initial state, so a byte rejected before cannot colour this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char out[8] = {};
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        sizeof out - outLeft != 2) {
      continue;
    }
    // The low byte comes first: 0x80 in code page 1252 yields AC 20, stored as 0x20AC.
    table[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                     static_cast<unsigned char>(out[1]) << 8);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return table;
}

}  // namespace platform
