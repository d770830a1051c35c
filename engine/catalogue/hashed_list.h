// The catalogue's name index: TZAStringHash, a chained hash from text to list position, and
// TZAHashedStringList, an ordered, case-insensitive list of UTF-16 texts whose lookups go
// through a lazily built TZAStringHash.
// Ownership: each object owns its texts and chain entries. Threading: none; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Chained hash of text keys to integer values. The bucket count is fixed at construction.
// Chain entries live in one vector linked by index (with a free list), so no chain is ever
// torn down recursively, however long it gets.
class TZAStringHash {
 public:
  // REQUIRES: bucketCount > 0.
  explicit TZAStringHash(uint32_t bucketCount);
  virtual ~TZAStringHash() = default;
  TZAStringHash(const TZAStringHash&) = delete;
  TZAStringHash& operator=(const TZAStringHash&) = delete;

  // Rotate-left-2 XOR over the bytes of the key's ANSI code-page form.
  virtual uint32_t KeyHash(std::u16string_view key) const;

  // Puts (key, value) at the head of its chain, so the latest insert of a key is found first.
  void InsertKey(std::u16string key, int32_t value);
  // The value of the first chain entry whose key equals key code unit by code unit; -1 if none.
  int32_t Lookup(std::u16string_view key) const;
  // Unlinks the first chain entry whose key equals key; nothing when there is none.
  void Drop(std::u16string_view key);
  // Unlinks the first chain entry with this key and this value; nothing when there is none.
  void DropEntry(std::u16string_view key, int32_t value);
  // Frees every entry.
  void EmptyAll();

  uint32_t BucketCount() const { return static_cast<uint32_t>(FChains.size()); }

 private:
  static constexpr int32_t kNone = -1;

  struct THashItem {
    int32_t NextItem = kNone;  // index into FItems
    std::u16string KeyText;
    int32_t IndexValue = 0;
  };

  uint32_t BucketOf(std::u16string_view key) const;
  // Unlinks the first entry of key's chain for which match(item) holds.
  template <typename Match>
  void Unlink(std::u16string_view key, Match match);

  std::vector<int32_t> FChains;   // chain heads, kNone for an empty chain
  std::vector<THashItem> FItems;  // every entry, linked or free
  int32_t FFreeItem = kNone;      // head of the free entries, linked through NextItem
};

// Ordered list of texts, case-insensitive and unsorted, duplicates allowed. Lookups use
// FValueHash (keys are the lower-cased texts, values the positions), created on the first
// lookup and rebuilt lazily after a deletion or when it grows too full.
// Positions are 0-based; operations given a position outside the list raise std::out_of_range.
class TZAHashedStringList {
 public:
  TZAHashedStringList() = default;
  TZAHashedStringList(const TZAHashedStringList&) = delete;
  TZAHashedStringList& operator=(const TZAHashedStringList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FTexts.size()); }
  // Raises std::out_of_range.
  const std::u16string& TextAt(int32_t p) const;

  // Appends text; returns its position.
  int32_t AppendText(std::u16string text);
  // Replaces the text at p. Raises std::out_of_range.
  void ReplaceAt(int32_t p, std::u16string text);
  // Removes the text at p; later texts move down one place. Raises std::out_of_range.
  void DeleteAt(int32_t p);
  void ClearTexts();
  // Position of a text equal to text ignoring case, the most recently indexed one among
  // equals (after a rebuild: the highest position); -1 when there is none.
  int32_t FindText(std::u16string_view text);

  // Inspection for tests: the hash's bucket count (0 when it does not exist) and validity.
  uint32_t HashBucketCount() const { return FValueHash ? FValueHash->BucketCount() : 0; }
  bool HashValid() const { return FValueHashValid; }

 private:
  // Creates the hash when missing, refills it when just created or invalid.
  void EnsureHash();

  std::vector<std::u16string> FTexts;
  std::unique_ptr<TZAStringHash> FValueHash;
  bool FValueHashValid = true;
};

}  // namespace engine
