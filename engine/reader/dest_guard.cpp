#include "engine/reader/dest_guard.h"

namespace engine {

bool NameLeavesBase(const std::u16string& name) {
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = name.size();
    const std::u16string_view segment(name.data() + start, end - start);
    if (segment == u"..") {
      if (--depth < 0) return true;
    } else if (!segment.empty() && segment != u".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace engine
