#include "engine/catalogue/name_index.h"

#include <algorithm>
#include <stdexcept>

#include "platform/code_pages.h"
#include "platform/text.h"

namespace engine {

namespace {

constexpr uint32_t kMinBuckets = 1000;
// Average chain length beyond which the hash is dropped and rebuilt with one bucket per entry.
constexpr uint64_t kMaxLoad = 5;

// Units below 0x80 and from 0xA0 to 0xFF are their own byte in the ANSI code page; this
// spares the conversion for nearly every name.
bool IsOwnAnsiByte(char16_t c) {
  return c < 0x80 || (c >= 0xA0 && c <= 0xFF);
}

uint32_t Step(uint32_t h, uint8_t b) {
  return ((h << 2) | (h >> 30)) ^ b;
}

void CheckPosition(int32_t p, int32_t count) {
  if (p < 0 || p >= count) throw std::out_of_range("TZANameIndex: position out of range");
}

// Whether name lower-cased equals lowered (already lower-cased).
bool EqualsLowered(std::u16string_view name, std::u16string_view lowered) {
  if (name.size() != lowered.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (platform::LowerChar(name[i]) != lowered[i]) return false;
  return true;
}

}  // namespace

uint32_t AnsiKeyHash(std::u16string_view text) {
  uint32_t h = 0;
  if (std::all_of(text.begin(), text.end(), IsOwnAnsiByte)) {
    for (const char16_t c : text) h = Step(h, static_cast<uint8_t>(c));
    return h;
  }
  for (const char c : platform::UnicodeToAnsi(text)) h = Step(h, static_cast<uint8_t>(c));
  return h;
}

uint32_t LoweredKeyHash(std::u16string_view text) {
  uint32_t h = 0;
  for (const char16_t c : text) {
    const char16_t lower = platform::LowerChar(c);
    if (!IsOwnAnsiByte(lower)) return AnsiKeyHash(platform::LowerString(text));
    h = Step(h, static_cast<uint8_t>(lower));
  }
  return h;
}

std::u16string TZANameIndex::TextAt(int32_t p) const {
  CheckPosition(p, FCount);
  return platform::LowerString(FSlots[p].StoredName);
}

uint32_t TZANameIndex::KeyOf(int32_t p) const {
  return LoweredKeyHash(FSlots[p].StoredName);
}

void TZANameIndex::Link(int32_t p) {
  int32_t& head = FChains[FKeys[p] % FChains.size()];
  FNext[p] = head;
  head = p;
}

void TZANameIndex::Unlink(int32_t p) {
  int32_t* link = &FChains[FKeys[p] % FChains.size()];
  while (*link != kNone) {
    if (*link == p) {
      *link = FNext[p];
      return;
    }
    link = &FNext[*link];
  }
}

void TZANameIndex::Append() {
  const int32_t p = FCount++;
  if (FChains.empty() || !FValid) return;
  FNext.push_back(kNone);
  FKeys.push_back(KeyOf(p));
  Link(p);
  if (kMaxLoad * FChains.size() < static_cast<uint64_t>(FCount)) {
    // Too full: dropped now, rebuilt with one bucket per entry by the next lookup.
    std::vector<int32_t>().swap(FChains);
    FValid = false;
  }
}

void TZANameIndex::Renamed(int32_t p) {
  CheckPosition(p, FCount);
  EnsureHash();
  Unlink(p);
  FKeys[p] = KeyOf(p);
  Link(p);
}

void TZANameIndex::DeleteAt(int32_t p) {
  CheckPosition(p, FCount);
  --FCount;
  FValid = false;
}

void TZANameIndex::Truncate(int32_t n) {
  if (n >= FCount) return;
  FCount = std::max(n, 0);
  FValid = false;
}

void TZANameIndex::Clear() {
  FCount = 0;
  FNext.clear();
  FKeys.clear();
  std::fill(FChains.begin(), FChains.end(), kNone);
  FValid = true;
}

void TZANameIndex::EnsureHash() {
  bool refill = !FValid;
  if (FChains.empty()) {
    FChains.assign(std::max<size_t>(static_cast<size_t>(FCount), kMinBuckets), kNone);
    refill = true;
  }
  if (refill) {
    std::fill(FChains.begin(), FChains.end(), kNone);
    FNext.assign(static_cast<size_t>(FCount), kNone);
    FKeys.resize(static_cast<size_t>(FCount));
    // Ascending order: among equal names the highest position ends up first in its chain.
    for (int32_t p = 0; p < FCount; ++p) {
      FKeys[p] = KeyOf(p);
      Link(p);
    }
  }
  FValid = true;
}

int32_t TZANameIndex::Find(std::u16string_view text) {
  EnsureHash();
  const std::u16string lowered = platform::LowerString(text);
  const uint32_t key = AnsiKeyHash(lowered);
  for (int32_t p = FChains[key % FChains.size()]; p != kNone; p = FNext[p]) {
    if (FKeys[p] == key && EqualsLowered(FSlots[p].StoredName, lowered)) return p;
  }
  return -1;
}

}  // namespace engine
