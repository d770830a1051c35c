// The links among a path's folders, found by name with LookAt on every host.
#include "platform/file_system.h"
#include "platform/unix_metadata_apply.h"

namespace platform {

std::vector<std::u16string> LinksBelow(const std::u16string& root, const std::u16string& path) {
  std::vector<std::u16string> links;
  std::u16string base = ExpandPath(root);
  const std::u16string full = ExpandPath(path);
  if (!base.empty() && base.back() != u'\\') base.push_back(u'\\');
  if (full.size() <= base.size() || full.compare(0, base.size(), base) != 0) return links;
  // Every folder of path below root: a name followed by a separator.
  for (size_t at = full.find(u'\\', base.size()); at != std::u16string::npos;
       at = full.find(u'\\', at + 1)) {
    const std::u16string folder = full.substr(0, at);
    TLinkFacts facts;
    if (LookAt(folder, facts) != 0) break;  // not made yet: nothing further down either
    if (facts.IsLink) links.push_back(folder);
  }
  return links;
}

}  // namespace platform
