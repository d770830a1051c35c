// Item search records of FindFirstItem / FindNextItem. Plain data.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct TInternalSearchRec {
  int32_t SearchIndex = 0;    // where the search goes on; after a find, the found item
  std::u16string SearchMask;  // slash form, at most 259 characters
  uint32_t AttrFilter = 0;
  std::u16string ExcludeMask;
};

struct TZAArchiveItem {
  std::u16string ItemName;  // file-name part of the found item's name, disk form
  std::u16string ItemDir;   // its directory part
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  double CompressionRate = 0;
  bool Encrypted = false;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t ExternalAttr = 0;
  uint32_t Crc32 = 0;
  std::string Comment;
  TInternalSearchRec Search;
};

}  // namespace engine
