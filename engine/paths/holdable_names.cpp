#include "engine/paths/holdable_names.h"

#include "platform/host_names.h"
#include "platform/text.h"

namespace engine {

namespace {

bool IsDriveHead(const std::u16string& path, size_t at) {
  return path.size() >= at + 3 && path[at + 1] == u':' && path[at + 2] == u'\\';
}

// Where the names of path begin: after its drive or network share, 0 for a relative path.
size_t HeadLength(const std::u16string& path) {
  if (path.starts_with(u"\\\\?\\") && IsDriveHead(path, 4)) return 7;
  if (IsDriveHead(path, 0)) return 3;
  if (!path.starts_with(u"\\\\")) return 0;
  // "\\server\share\": two names belong to the head.
  size_t at = 2;
  for (int name = 0; name < 2 && at != std::u16string::npos; ++name) {
    at = path.find(u'\\', at);
    if (at != std::u16string::npos) ++at;
  }
  return at == std::u16string::npos ? path.size() : at;
}

}  // namespace

std::u16string HoldablePath(const std::u16string& path) {
  const size_t head = HeadLength(path);
  std::u16string out = path.substr(0, head);
  size_t start = head;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    if (end > start) out += platform::HoldableName(std::u16string_view(path).substr(start, end - start));
    if (end == path.size()) break;
    out.push_back(u'\\');
    start = end + 1;
  }
  return out;
}

std::u16string TCaseTwins::Claim(const std::u16string& path, const std::u16string& from) {
  const auto [it, fresh] = taken_.try_emplace(platform::UpperString(path), from);
  if (fresh || it->second == from) return path;
  const size_t slash = path.rfind(u'\\');
  const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || dot <= nameStart) dot = path.size();
  for (int n = 2;; ++n) {
    std::u16string candidate = path.substr(0, dot) + u"~" +
                               platform::Utf8ToUtf16(std::to_string(n)) + path.substr(dot);
    if (taken_.try_emplace(platform::UpperString(candidate), from).second) return candidate;
  }
}

}  // namespace engine
