// TZANameIndex: the catalogue's case-insensitive name index. It keeps no texts of its own:
// entry p stands for the StoredName of slot p, read from the slots when needed, so a name is
// held once however many items there are. Per indexed item it costs a chain link and the key's
// hash (8 bytes) plus a bucket head.
// Lookups go through a chained hash built on the first lookup and rebuilt lazily after a
// removal or when it grows too full; among equal names the one indexed last is found first.
// Ownership: owns its chains; reads the slots it was given (which must outlive it).
// Threading: none; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/slot_pages.h"

namespace engine {

class TZANameIndex {
 public:
  explicit TZANameIndex(const TSlotPages& slots) : FSlots(slots) {}
  TZANameIndex(const TZANameIndex&) = delete;
  TZANameIndex& operator=(const TZANameIndex&) = delete;

  // Number of indexed slots: entries 0 .. Count()-1.
  int32_t Count() const { return FCount; }
  // The lower-cased name of indexed slot p. Raises std::out_of_range.
  std::u16string TextAt(int32_t p) const;

  // Indexes slot Count() under its current name.
  void Append();
  // Re-indexes slot p after its name changed. Raises std::out_of_range.
  void Renamed(int32_t p);
  // Removes entry p; later entries move down one place (their slots moved too).
  // Raises std::out_of_range.
  void DeleteAt(int32_t p);
  // Keeps the first n entries (n below Count()).
  void Truncate(int32_t n);
  void Clear();
  // Position of the indexed slot whose name equals text ignoring case, the most recently
  // indexed one among equals (after a rebuild: the highest position); -1 when there is none.
  int32_t Find(std::u16string_view text);

  // Inspection for tests: the hash's bucket count (0 when it does not exist) and validity.
  uint32_t HashBucketCount() const { return static_cast<uint32_t>(FChains.size()); }
  bool HashValid() const { return FValid; }

 private:
  static constexpr int32_t kNone = -1;

  uint32_t KeyOf(int32_t p) const;
  void Link(int32_t p);
  void Unlink(int32_t p);
  void EnsureHash();

  const TSlotPages& FSlots;
  int32_t FCount = 0;
  std::vector<int32_t> FChains;  // bucket heads; empty when there is no hash
  std::vector<int32_t> FNext;    // chain link of each entry, valid while FValid
  std::vector<uint32_t> FKeys;   // hash of each entry's lower-cased name, valid while FValid
  bool FValid = true;
};

// Rotate-left-2 XOR over the bytes of the text's ANSI code-page form: the catalogue's name hash.
uint32_t AnsiKeyHash(std::u16string_view text);
// The same hash of the text lower-cased, without building the lower-cased text for names
// whose units are their own ANSI bytes.
uint32_t LoweredKeyHash(std::u16string_view text);

}  // namespace engine
