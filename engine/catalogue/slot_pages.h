// TSlotPages: the catalogue's slot storage — TDirItem slots in fixed-size pages, so growing
// the storage never moves the items already there and appending stays linear however many
// items an archive holds. A page is allocated when one of its slots is first written: slots
// reserved but never used cost a pointer per page, and emptied pages are let go.
// Pages can be shared between two storages (ShareFrom): a transaction's snapshot then costs
// nothing for the items it never changes. A shared page is copied on the first mutable access
// to any of its slots, so a change through one storage is never seen by the other; read-only
// access never copies.
// Ownership: each storage holds its pages by shared ownership; a page lives while a storage
// refers to it. A reference from the mutable operator[] stays valid until ShareFrom, Empty,
// Release, or another storage sharing the page; a const reference into a shared page keeps
// showing the page as it was shared (the other storage still holds it).
// Threading: none; one thread at a time, and storages sharing pages belong to the same thread.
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
    if (FPages.size() * kPageSlots < n) FPages.resize((n + kPageSlots - 1) / kPageSlots);
  }
  // Frees every page (pages another storage shares stay with it).
  void Release() { std::vector<std::shared_ptr<TPage>>().swap(FPages); }
  // Makes this storage refer to the pages of other, copy on write: afterwards both read the
  // same items, and whichever changes a slot first gets its own copy of that slot's page.
  void ShareFrom(const TSlotPages& other) {
    if (&other != this) FPages = other.FPages;
  }
  // Empties slots [from, to) (REQUIRES: to within the reserved count). A page wholly inside is
  // let go rather than copied or emptied slot by slot.
  void Empty(size_t from, size_t to) {
    for (size_t i = from; i < to;) {
      const size_t pageEnd = (i / kPageSlots + 1) * kPageSlots;
      std::shared_ptr<TPage>& page = FPages[i / kPageSlots];
      if (!page || (i % kPageSlots == 0 && pageEnd <= to)) {
        page.reset();
        i = pageEnd;
        continue;
      }
      (*this)[i] = TDirItem{};
      ++i;
    }
  }

  // REQUIRES: i below the reserved count. Allocates the slot's page, or copies it first when
  // it is shared.
  TDirItem& operator[](size_t i) {
    std::shared_ptr<TPage>& page = FPages[i / kPageSlots];
    if (!page) {
      page = std::make_shared<TPage>();
    } else if (page.use_count() > 1) {
      page = std::make_shared<TPage>(*page);
    }
    return page->Items[i % kPageSlots];
  }
  const TDirItem& operator[](size_t i) const {
    const std::shared_ptr<TPage>& page = FPages[i / kPageSlots];
    return page ? page->Items[i % kPageSlots] : EmptyItem();
  }
  // Whether slot i's page is shared with another storage (inspection for tests).
  bool IsShared(size_t i) const { return FPages[i / kPageSlots].use_count() > 1; }

 private:
  // About 31 KB a page: an archive of a few items does not pay for a large block, pages stay
  // small enough for the allocator to reuse, and a change copies little of a shared catalogue.
  static constexpr size_t kPageSlots = 128;
  struct TPage {
    TDirItem Items[kPageSlots];
  };
  static const TDirItem& EmptyItem() {
    static const TDirItem empty;
    return empty;
  }
  std::vector<std::shared_ptr<TPage>> FPages;
};

}  // namespace engine
