#include "engine/catalogue/dir_array.h"

#include <algorithm>
#include <utility>

#include "engine/errors/za_exception.h"

namespace engine {

namespace {

// Native codes of the catalogue's failures.
constexpr int kStoreOutOfRange = 1;
constexpr int kGetOutOfRange = 2;
constexpr int kRefOutOfRange = 3;
constexpr int kRemoveOutOfRange = 4;
constexpr int kStoreBeyondIndex = 58;
constexpr int kRenameOutOfStep = 59;

}  // namespace

void TZADirArray::CheckPosition(int32_t i, int nativeCode) const {
  if (i < 0 || i >= FItemCount) throw EZAException(nativeCode, nullptr);
}

void TZADirArray::SetCount(int32_t n) {
  n = std::max(n, 0);
  if (n > FSlotCount) {
    FGrowStep = std::min(2 * FGrowStep, FMaxGrowStep);
    FSlotCount = std::max(FSlotCount + FGrowStep, n);
    FSlots.Reserve(static_cast<size_t>(FSlotCount));
  } else if (n == 0) {
    FSlots.Release();
    FSlotCount = 0;
    FNameIndex.Clear();
  } else {
    FSlots.Empty(static_cast<size_t>(n), static_cast<size_t>(std::max(FItemCount, n)));
    // Entries of items that no longer exist would answer lookups with stale positions.
    FNameIndex.Truncate(n);
  }
  FItemCount = n;
}

TDirItem TZADirArray::GetItem(int32_t i) const {
  CheckPosition(i, kGetOutOfRange);
  return FSlots[i];
}

TDirItem& TZADirArray::ItemRef(int32_t i) {
  CheckPosition(i, kRefOutOfRange);
  return FSlots[i];
}

const TDirItem& TZADirArray::ItemRef(int32_t i) const {
  CheckPosition(i, kRefOutOfRange);
  return FSlots[i];
}

void TZADirArray::StoreItem(int32_t i, TDirItem item) {
  CheckPosition(i, kStoreOutOfRange);
  if (i > FNameIndex.Count()) throw EZAException(kStoreBeyondIndex, nullptr);
  // item is already our own copy (blocks included), so moving it in is the deep copy.
  FSlots[i] = std::move(item);
  if (i < FNameIndex.Count()) {
    FNameIndex.Renamed(i);
  } else {
    FNameIndex.Append();
  }
}

void TZADirArray::RemoveItem(int32_t i) {
  CheckPosition(i, kRemoveOutOfRange);
  // The item's own entry is i, whatever other items share its name.
  if (i < FNameIndex.Count()) FNameIndex.DeleteAt(i);
  for (int32_t k = i; k + 1 < FItemCount; ++k) FSlots[k] = std::move(FSlots[k + 1]);
  FSlots[FItemCount - 1] = TDirItem{};
  --FItemCount;
}

void TZADirArray::ClearItems() {
  FSlots.Empty(0, static_cast<size_t>(FItemCount));
  FItemCount = 0;
  FNameIndex.Clear();
}

void TZADirArray::CopyFrom(const TZADirArray& source) {
  if (&source == this) return;
  // The capacity a fresh copy would have: what is kept, grown as SetCount grows it.
  const int32_t n = source.CountItems();
  if (n > FSlotCount) {
    FGrowStep = std::min(2 * FGrowStep, FMaxGrowStep);
    FSlotCount = std::max(FSlotCount + FGrowStep, n);
  }
  // The items themselves are shared page by page and copied only where either side changes
  // one; the slots past the source's count are empty there as here.
  FNameIndex.Clear();
  FSlots.ShareFrom(source.FSlots);
  FSlots.Reserve(static_cast<size_t>(FSlotCount));
  FItemCount = n;
  for (int32_t i = 0; i < n; ++i) FNameIndex.Append();
}

void TZADirArray::ClearMarks() {
  // Read first: a page shared with a snapshot is copied only when a mark really changes.
  for (int32_t i = 0; i < FItemCount; ++i)
    if (std::as_const(FSlots)[i].Marked) FSlots[i].Marked = false;
}

std::optional<int32_t> TZADirArray::FindName(std::u16string_view name) {
  const int32_t found = FNameIndex.Find(name);
  if (found < 0 || found >= FItemCount) return std::nullopt;
  return found;
}

std::optional<int32_t> TZADirArray::FindExactName(std::u16string_view name) {
  const std::optional<int32_t> hit = FindName(name);
  if (!hit) return std::nullopt;
  const TSlotPages& slots = FSlots;
  if (slots[*hit].StoredName == name) return hit;
  for (int32_t i = FItemCount - 1; i >= 0; --i)
    if (slots[i].StoredName == name) return i;
  return std::nullopt;
}

void TZADirArray::RenameItem(int32_t i, const std::u16string& name) {
  CheckPosition(i, kRefOutOfRange);
  const int32_t indexed = FNameIndex.Count();
  if (i > indexed) throw EZAException(kRenameOutOfStep, nullptr);
  FSlots[i].StoredName = name;
  if (i == indexed) {
    FNameIndex.Append();
  } else {
    FNameIndex.Renamed(i);
  }
}

}  // namespace engine
