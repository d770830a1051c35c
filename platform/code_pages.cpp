/*
 * Converts text between UTF-16 and the two 8-bit code pages, 1252 and 437, by table. Each page is
 * built from the host's table on first use, completed, indexed for the reverse direction and then
 * only read. Conversions between the two pages go through UTF-16, and what a page cannot express
 * becomes '?'.
 */
#include "platform/code_pages.h"

#include <array>
#include <unordered_map>

#include "platform/code_page_table.h"

namespace platform {

namespace {

constexpr char kDefaultChar = '?';

// One 8-bit code page: byte -> UTF-16 unit, and the reverse for the units it holds.
struct TCodePage {
  // Meaningful only where defined is true; an undefined byte holds 0 here, which is also the unit
  // of a real character.
  std::array<char16_t, 256> toUnicode{};
  std::array<bool, 256> defined{};
  // Filled by Index; before that, Encode finds only ASCII.
  std::unordered_map<char16_t, unsigned char> fromUnicode;

  char Encode(char16_t c) const {
    // Plain ASCII skips the hash lookup. The test against 0x80 must come first, as it keeps c
    // within the 256 entries.
    if (c < 0x80 && defined[c] && toUnicode[c] == c) return static_cast<char>(c);
    const auto it = fromUnicode.find(c);
    return it != fromUnicode.end() ? static_cast<char>(it->second) : kDefaultChar;
  }
};

// Leaves fromUnicode empty, so a caller can still fill gaps before calling Index.
TCodePage BuildCodePage(unsigned codePage) {
  TCodePage page;
  const auto table = HostCodePageTable(codePage);
  for (int b = 0; b < 256; ++b) {
    if (!table[b]) continue;
    page.toUnicode[b] = *table[b];
    page.defined[b] = true;
  }
  // Without the host's table, ASCII at least stays ASCII.
  for (int b = 0; b < 0x80; ++b) {
    if (!page.defined[b]) {
      page.toUnicode[b] = static_cast<char16_t>(b);
      page.defined[b] = true;
    }
  }
  return page;
}

// Runs downwards so that when two bytes stand for the same unit, the lower byte is written last
// and wins.
void Index(TCodePage& page) {
  for (int b = 255; b >= 0; --b) {
    if (page.defined[b]) page.fromUnicode[page.toUnicode[b]] = static_cast<unsigned char>(b);
  }
}

const TCodePage& Ansi() {
  // A function-local static is initialised once even when several threads arrive together.
  static const TCodePage page = [] {
    TCodePage p = BuildCodePage(1252);
    // Windows maps the five bytes 1252 leaves undefined to the C1 controls of the same value.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
      // A value from the host's table is kept. This must happen before Index, or U+0081 would
      // decode from 0x81 but encode to '?'.
      if (!p.defined[b]) {
        p.toUnicode[b] = static_cast<char16_t>(b);
        p.defined[b] = true;
      }
    }
    Index(p);
    return p;
  }();
  return page;
}

const TCodePage& Oem() {
  static const TCodePage page = [] {
    TCodePage p = BuildCodePage(437);
    Index(p);
    return p;
  }();
  return page;
}

std::u16string Decode(const TCodePage& page, std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Where char is signed, 0xE9 would be a negative index without this cast.
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(page.defined[b] ? page.toUnicode[b] : static_cast<char16_t>(kDefaultChar));
  }
  return out;
}

std::string Encode(const TCodePage& page, std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A surrogate pair is one character and so one default character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Steps over the second half of the pair, so 'a' followed by a pair gives two bytes. A
      // surrogate without its partner goes through the page like any other unit.
      ++i;
      out.push_back(kDefaultChar);
      continue;
    }
    out.push_back(page.Encode(c));
  }
  return out;
}

}  // namespace

std::string UnicodeToAnsi(std::u16string_view text) {
  return Encode(Ansi(), text);
}

std::u16string AnsiToUnicode(std::string_view bytes) {
  return Decode(Ansi(), bytes);
}

std::string UnicodeToOem(std::u16string_view text) {
  return Encode(Oem(), text);
}

std::u16string OemToUnicode(std::string_view bytes) {
  return Decode(Oem(), bytes);
}

// With the host's tables, 0xE9 becomes U+00E9 and then 0x82, while the euro sign 0x80 has no place
// in 437 and becomes '?'. OemToAnsi therefore cannot always restore the input.
std::string AnsiToOem(std::string_view bytes) {
  return Encode(Oem(), Decode(Ansi(), bytes));
}

std::string OemToAnsi(std::string_view bytes) {
  return Encode(Ansi(), Decode(Oem(), bytes));
}

}  // namespace platform
