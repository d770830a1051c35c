/*
 * Chained hash from text to list position, and the ordered text list that does its
 * case-insensitive lookups through it. The list lower-cases text before handing it over, because
 * the hash itself compares keys exactly. Appends and replacements keep a valid hash current, while
 * a deletion only marks it stale; FindText and ReplaceAt call EnsureHash first, which rebuilds
 * from the texts when needed. Chain links are indices into one vector, so they survive its
 * reallocation.
 */
#include "engine/catalogue/hashed_list.h"

#include <algorithm>
#include <stdexcept>

#include "engine/catalogue/name_index.h"
#include "platform/text.h"

namespace engine {

namespace {

constexpr uint32_t kMinBuckets = 1000;
// Average chain length beyond which the hash is dropped and rebuilt with one bucket per entry.
constexpr uint64_t kMaxLoad = 5;

void CheckPosition(int32_t p, size_t count) {
  if (p < 0 || static_cast<size_t>(p) >= count) {
    throw std::out_of_range("TZAHashedStringList: position out of range");
  }
}

}  // namespace

// --- TZAStringHash ---------------------------------------------------------------------------

TZAStringHash::TZAStringHash(uint32_t bucketCount)
    : FChains(std::max<uint32_t>(bucketCount, 1), kNone) {}

uint32_t TZAStringHash::KeyHash(std::u16string_view key) const {
  return AnsiKeyHash(key);
}

uint32_t TZAStringHash::BucketOf(std::u16string_view key) const {
  return KeyHash(key) % BucketCount();
}

// Reuses a freed entry before growing FItems. The growth comes before the references below are
// taken, since it may move the entries.
void TZAStringHash::InsertKey(std::u16string key, int32_t value) {
  int32_t slot = FFreeItem;
  if (slot != kNone) {
    FFreeItem = FItems[slot].NextItem;
  } else {
    slot = static_cast<int32_t>(FItems.size());
    FItems.emplace_back();
  }
  int32_t& head = FChains[BucketOf(key)];
  THashItem& item = FItems[slot];
  item.KeyText = std::move(key);
  item.IndexValue = value;
  item.NextItem = head;
  head = slot;
}

int32_t TZAStringHash::Lookup(std::u16string_view key) const {
  for (int32_t i = FChains[BucketOf(key)]; i != kNone; i = FItems[i].NextItem) {
    if (FItems[i].KeyText == key) return FItems[i].IndexValue;
  }
  return -1;
}

// The link pointer addresses either the bucket head or the previous entry's NextItem, so both
// cases unlink alike: in chain 7, 4, 2, removing 4 makes entry 7 point to 2. NextItem then serves
// the free list, so the chain must be relinked before it is overwritten.
template <typename Match>
void TZAStringHash::Unlink(std::u16string_view key, Match match) {
  int32_t* link = &FChains[BucketOf(key)];
  while (*link != kNone) {
    const int32_t i = *link;
    THashItem& item = FItems[i];
    if (item.KeyText == key && match(item)) {
      *link = item.NextItem;
      item.KeyText.clear();
      item.KeyText.shrink_to_fit();
      item.NextItem = FFreeItem;
      FFreeItem = i;
      return;
    }
    link = &item.NextItem;
  }
}

void TZAStringHash::Drop(std::u16string_view key) {
  Unlink(key, [](const THashItem&) { return true; });
}

void TZAStringHash::DropEntry(std::u16string_view key, int32_t value) {
  Unlink(key, [value](const THashItem& item) { return item.IndexValue == value; });
}

void TZAStringHash::EmptyAll() {
  std::fill(FChains.begin(), FChains.end(), kNone);
  FItems.clear();
  FFreeItem = kNone;
}

// --- TZAHashedStringList ---------------------------------------------------------------------

const std::u16string& TZAHashedStringList::TextAt(int32_t p) const {
  CheckPosition(p, FTexts.size());
  return FTexts[p];
}

int32_t TZAHashedStringList::AppendText(std::u16string text) {
  const auto p = static_cast<int32_t>(FTexts.size());
  // A missing or stale hash is skipped, as the next EnsureHash refills it from the whole list.
  if (FValueHash && FValueHashValid) FValueHash->InsertKey(platform::LowerString(text), p);
  FTexts.push_back(std::move(text));
  // With 1000 buckets the 5001st text drops the hash, and the next lookup builds one of 5001
  // buckets.
  if (FValueHash && kMaxLoad * FValueHash->BucketCount() < FTexts.size()) {
    FValueHash.reset();
    FValueHashValid = false;
  }
  return p;
}

void TZAHashedStringList::EnsureHash() {
  bool refill = !FValueHashValid;
  if (!FValueHash) {
    const auto buckets = std::max<size_t>(FTexts.size(), kMinBuckets);
    FValueHash = std::make_unique<TZAStringHash>(static_cast<uint32_t>(buckets));
    refill = true;
  }
  if (refill) {
    FValueHash->EmptyAll();
    // Ascending order: among equal names the highest position ends up first in its chain.
    for (size_t p = 0; p < FTexts.size(); ++p) {
      FValueHash->InsertKey(platform::LowerString(FTexts[p]), static_cast<int32_t>(p));
    }
  }
  FValueHashValid = true;
}

int32_t TZAHashedStringList::FindText(std::u16string_view text) {
  EnsureHash();
  return FValueHash->Lookup(platform::LowerString(text));
}

void TZAHashedStringList::ReplaceAt(int32_t p, std::u16string text) {
  CheckPosition(p, FTexts.size());
  // Entries must match current positions before one is dropped by position.
  EnsureHash();
  // Drop this position's own entry: with duplicate names, dropping merely the first entry of
  // the key could unlink another position's entry and leave a stale one pointing here.
  FValueHash->DropEntry(platform::LowerString(FTexts[p]), p);
  FValueHash->InsertKey(platform::LowerString(text), p);
  FTexts[p] = std::move(text);
}

void TZAHashedStringList::DeleteAt(int32_t p) {
  CheckPosition(p, FTexts.size());
  FTexts.erase(FTexts.begin() + p);
  // Entries behind p now hold positions one too high; a run of deletions costs a single refill.
  FValueHashValid = false;
}

void TZAHashedStringList::ClearTexts() {
  FTexts.clear();
  // The emptied hash matches the empty list, so its buckets are kept for reuse.
  if (FValueHash) FValueHash->EmptyAll();
}

}  // namespace engine
