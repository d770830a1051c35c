#include "engine/paths/resolve.h"

#include <vector>

#include "engine/paths/path_primitives.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace engine {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return platform::LowerString(a) == platform::LowerString(b);
}

// The components of a directory path (ending in a backslash), each one the text before a
// backslash. The empty text before a leading backslash is the root, not a component.
std::vector<std::u16string> SplitDirs(const std::u16string& dir) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] != u'\\') continue;
    if (i > 0) parts.push_back(dir.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// DirPart without DrivePart.
std::u16string DirWithoutDrive(const std::u16string& p) {
  const std::u16string dir = DirPart(p);
  const size_t drive = DrivePart(p).size();
  return drive >= dir.size() ? std::u16string() : dir.substr(drive);
}

}  // namespace

std::u16string RelativePath(const std::u16string& base, const std::u16string& dest) {
  if (!SameIgnoringCase(DrivePart(base), DrivePart(dest))) return dest;
  const std::vector<std::u16string> baseDirs = SplitDirs(DirWithoutDrive(base));
  const std::vector<std::u16string> destDirs = SplitDirs(DirWithoutDrive(dest));
  size_t common = 0;
  while (common < baseDirs.size() && common < destDirs.size() &&
         SameIgnoringCase(baseDirs[common], destDirs[common])) {
    ++common;
  }
  std::u16string result;
  for (size_t i = common; i < baseDirs.size(); ++i) result += u"..\\";
  for (size_t i = common; i < destDirs.size(); ++i) result += destDirs[i] + u'\\';
  return result + FileNamePart(dest);
}

std::u16string ResolvePath(const std::u16string& base, const std::u16string& name,
                           const std::u16string& defaultDir) {
  const std::u16string fallback = defaultDir.empty() ? CurrentDir() : defaultDir;
  const std::u16string d = DirOrFallback(base, fallback);
  if (name.find(u':') != std::u16string::npos || name.starts_with(u"\\\\")) return name;
  if (!name.empty()) {
    // A single leading backslash means the current drive's root, not base.
    return name.front() == u'\\' ? ExpandPath(name) : ExpandPath(d + name);
  }
  if (base.find(u':') != std::u16string::npos) return base;
  if (base.empty() || platform::DirectoryExists(d)) {
    return d == u"\\" ? AddPathSeparator(CurrentDir()) : ExpandPath(d);
  }
  return base;
}

TResolvedMask ResolveMask(const std::u16string& mask, const std::u16string& dir,
                          const std::u16string& defaultDir) {
  const auto baseDir = [&] { return AddPathSeparator(ResolvePath(dir, u"", defaultDir)); };
  if (mask.empty()) return {};
  if (IsSeparator(mask[0])) {
    // Relative to the base directory, not the drive root; two separators start a network path.
    if (mask.size() == 1) return {ResolvePath(dir, u"", defaultDir), false};
    if (IsSeparator(mask[1])) return {mask, false};
    return {baseDir() + mask.substr(1), false};
  }
  if (mask.starts_with(u".\\")) return {baseDir() + mask.substr(2), false};
  if (mask.find(u':') != std::u16string::npos || mask.find(u"..\\") != std::u16string::npos ||
      mask.find(u"../") != std::u16string::npos) {
    return {mask, false};
  }
  return {baseDir() + mask, true};
}

}  // namespace engine
