#include "platform/search_pattern.h"

#include <cerrno>

namespace platform {

std::optional<TSearchPattern> SplitSearchPattern(const std::u16string& pattern) {
  size_t split = pattern.size();
  while (split > 0 && pattern[split - 1] != u'\\' && pattern[split - 1] != u'/' &&
         pattern[split - 1] != u':') {
    --split;
  }
  if (split == pattern.size()) {
    errno = ENOENT;
    return std::nullopt;
  }
  return TSearchPattern{pattern.substr(0, split), pattern.substr(split)};
}

}  // namespace platform
