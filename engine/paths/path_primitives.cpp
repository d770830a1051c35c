#include "engine/paths/path_primitives.h"

#include "platform/file_system.h"

namespace engine {

namespace {

// Index of the last backslash or colon, or npos.
size_t LastDelimiter(const std::u16string& p) {
  return p.find_last_of(u"\\:");
}

}  // namespace

std::u16string FileNamePart(const std::u16string& p) {
  const size_t i = LastDelimiter(p);
  return i == std::u16string::npos ? p : p.substr(i + 1);
}

std::u16string DirPart(const std::u16string& p) {
  const size_t i = LastDelimiter(p);
  return i == std::u16string::npos ? std::u16string() : p.substr(0, i + 1);
}

std::u16string ExtPart(const std::u16string& p) {
  const size_t i = p.find_last_of(u".\\:");
  if (i == std::u16string::npos || p[i] != u'.') return {};
  return p.substr(i);
}

std::u16string DrivePart(const std::u16string& p) {
  if (p.size() >= 2 && p[1] == u':') return p.substr(0, 2);
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    // \\server\share: the first backslash after the server ends it, the next one ends the
    // share name.
    const size_t afterServer = p.find(u'\\', 2);
    if (afterServer == std::u16string::npos) return p;
    const size_t afterShare = p.find(u'\\', afterServer + 1);
    if (afterShare == std::u16string::npos) return p;
    return p.substr(0, afterShare);
  }
  return {};
}

std::u16string ExpandPath(const std::u16string& p) {
  return platform::ExpandPath(p);
}

std::u16string CurrentDir() {
  return platform::CurrentDir();
}

std::u16string AddPathSeparator(const std::u16string& t) {
  if (!t.empty() && t.back() == u'\\') return t;
  return t + u'\\';
}

std::u16string DropPathSeparator(const std::u16string& t) {
  if (!t.empty() && t.back() == u'\\') return t.substr(0, t.size() - 1);
  return t;
}

std::u16string DirOrFallback(const std::u16string& a, const std::u16string& b) {
  return AddPathSeparator(a.empty() ? b : a);
}

}  // namespace engine
