// TZADirArray: the catalogue — the archive's items in central-directory order, with a
// case-insensitive hashed index of their names. Every engine operation addresses items by
// their 0-based position here. Entry i of the name index stands for the StoredName of item i
// (read from the item, never copied); items are appended and named in position order, which
// keeps the two in step.
// Ownership: the catalogue owns its items (stored by value) and its name index.
// Threading: none; a catalogue belongs to one archive component, used by one thread at a time.
// Every failing operation raises EZAException (no component) before changing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/dir_item.h"
#include "engine/catalogue/name_index.h"
#include "engine/catalogue/slot_pages.h"

namespace engine {

class TZADirArray {
 public:
  TZADirArray() = default;
  TZADirArray(const TZADirArray&) = delete;
  TZADirArray& operator=(const TZADirArray&) = delete;

  int32_t CountItems() const { return FItemCount; }
  // Sets the number of items. Growing exposes empty slots and leaves the name index alone;
  // capacity grows in steps doubling from 1,000 up to 10,000 items (or straight to n when
  // that is larger). Lowering empties the slots given up and drops their index entries;
  // 0 also releases the storage. REQUIRES: n >= 0 (a negative n counts as 0).
  void SetCount(int32_t n);

  // A copy of item i. Raises EZAException 2 when i is out of range.
  TDirItem GetItem(int32_t i) const;
  // Direct access to item i. Raises EZAException 3 when i is out of range. Growing the count
  // never moves items, so the reference stays valid until the count drops to i or below or an
  // earlier item is removed.
  // A snapshot taken with CopyFrom shares its items with this catalogue: the mutable ItemRef
  // copies the item's storage page when it is still shared, the const one (and Item) never.
  TDirItem& ItemRef(int32_t i);
  const TDirItem& ItemRef(int32_t i) const;
  // Item i to read only, also on a catalogue that is not const. Raises EZAException 3 when i
  // is out of range.
  const TDirItem& Item(int32_t i) const { return ItemRef(i); }

  // Replaces item i by item (pass an rvalue to avoid the copy) and indexes its name.
  // Raises EZAException 1 when i is out of range, 58 when i lies beyond the end of the name
  // index (an earlier item was never named).
  void StoreItem(int32_t i, TDirItem item);
  // Removes item i (freeing its source stream when it is the last owner); later items move
  // down one place. Raises EZAException 4 when i is out of range.
  void RemoveItem(int32_t i);
  // Removes every item and clears the name index; the capacity is kept.
  void ClearItems();
  // Makes this catalogue an independent copy of source, with its name index rebuilt in order.
  // The copy shares the items' storage with source until either side changes an item, so a
  // snapshot of a large catalogue costs little more than its name index.
  void CopyFrom(const TZADirArray& source);
  void ClearMarks();

  // Position of the item whose name equals name ignoring case; among equal names the one
  // indexed last (after a rebuild: the highest position). nullopt when there is none.
  std::optional<int32_t> FindName(std::u16string_view name);
  // Position of the item whose name is exactly name (case counts: README.txt and readme.txt
  // are two files on a case-sensitive file system); among equal names the last. nullopt
  // when there is none. Hashed like FindName; items whose names differ only in case cost a
  // scan.
  std::optional<int32_t> FindExactName(std::u16string_view name);

  // Sets StoredName of item i and updates the name index: an item not yet indexed (i is the
  // index's length) is appended to it, an indexed one has its entry re-hashed. Its own entry
  // is found by position, so another item with the same name (an empty one, or one differing
  // only in case) does not stand in its way. Raises EZAException 3 when i is out of range,
  // 59 when item i lies beyond the index's end (the index would fall out of step).
  void RenameItem(int32_t i, const std::u16string& name);

  // Inspection: allocated slots and the name index.
  int32_t SlotCount() const { return FSlotCount; }
  const TZANameIndex& NameIndex() const { return FNameIndex; }

 private:
  void CheckPosition(int32_t i, int nativeCode) const;

  TSlotPages FSlots;  // FSlotCount slots; those from FItemCount on are empty
  TZANameIndex FNameIndex{FSlots};
  int32_t FGrowStep = 500;
  static constexpr int32_t FMaxGrowStep = 10000;
  int32_t FSlotCount = 0;
  int32_t FItemCount = 0;
};

}  // namespace engine
