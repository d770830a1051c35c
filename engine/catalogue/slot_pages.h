// TSlotPages: the catalogue's slot storage — TDirItem slots in fixed-size pages, so growing
// the storage never moves the items already there and appending stays linear however many
// items an archive holds. Owns its pages. Threading: none; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/catalogue/dir_item.h"

namespace engine {

class TSlotPages {
 public:
  // Makes at least n slots available; new slots are empty items. Existing slots stay in place.
  void Reserve(size_t n) {
    while (FPages.size() * kPageSlots < n)
      FPages.push_back(std::make_unique<TDirItem[]>(kPageSlots));
  }
  // Frees every page.
  void Release() { std::vector<std::unique_ptr<TDirItem[]>>().swap(FPages); }

  // REQUIRES: i below the reserved count.
  TDirItem& operator[](size_t i) { return FPages[i / kPageSlots][i % kPageSlots]; }
  const TDirItem& operator[](size_t i) const { return FPages[i / kPageSlots][i % kPageSlots]; }

 private:
  // About 36 KB a page: an archive of a few items does not pay for a large block, and pages
  // stay small enough for the allocator to reuse.
  static constexpr size_t kPageSlots = 128;
  std::vector<std::unique_ptr<TDirItem[]>> FPages;
};

}  // namespace engine
