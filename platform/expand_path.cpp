// ExpandPath: Windows full-path rules applied by name, the same on every host.
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Splits rest at separators onto parts, dropping empty and "." segments and letting ".."
// remove the segment before it (never climbing above the root).
void AppendSegments(std::vector<std::u16string>& parts, std::u16string_view rest) {
  size_t i = 0;
  while (i <= rest.size()) {
    size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::u16string_view seg = rest.substr(i, end - i);
    if (seg == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != u".") {
      parts.emplace_back(seg);
    }
    i = end + 1;
  }
}

std::u16string Join(const std::vector<std::u16string>& parts) {
  std::u16string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(u'\\');
    out += parts[i];
  }
  return out;
}

// The drive ("C:") and segments of the current directory.
void CurrentDirParts(std::u16string& drive, std::vector<std::u16string>& parts) {
  const std::u16string cur = CurrentDir();
  drive = cur.substr(0, 2);
  AppendSegments(parts, std::u16string_view(cur).substr(2));
}

std::u16string ExpandUnc(std::u16string_view p, bool trailing) {
  // \\server\share is the root; ".." never climbs above it.
  size_t i = 2;
  std::u16string root = u"\\\\";
  for (int part = 0; part < 2 && i < p.size(); ++part) {
    size_t end = i;
    while (end < p.size() && !IsSeparator(p[end])) ++end;
    if (part == 1) root.push_back(u'\\');
    root.append(p.substr(i, end - i));
    i = end + 1;
  }
  std::vector<std::u16string> parts;
  if (i < p.size()) AppendSegments(parts, p.substr(i));
  std::u16string out = root;
  if (!parts.empty()) out += u"\\" + Join(parts);
  if (trailing && out.back() != u'\\') out.push_back(u'\\');
  return out;
}

}  // namespace

std::u16string ExpandPath(const std::u16string& path) {
  if (path.empty()) return {};
  std::u16string p = path;
  for (char16_t& c : p) {
    if (c == u'/') c = u'\\';
  }
  if (p.size() >= 4 && p.compare(0, 4, u"\\\\?\\") == 0) return path;
  const bool trailing = p.back() == u'\\';
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') return ExpandUnc(p, trailing);

  std::u16string drive;
  std::vector<std::u16string> parts;
  std::u16string_view rest = p;
  if (p.size() >= 2 && p[1] == u':') {
    drive = p.substr(0, 2);
    rest.remove_prefix(2);
    if (rest.empty() || rest.front() != u'\\') {
      // Drive-relative: against the current directory when it is on that drive; other
      // drives have no current directory here, so their root stands in.
      std::u16string curDrive;
      std::vector<std::u16string> curParts;
      CurrentDirParts(curDrive, curParts);
      if (UpperChar(drive[0]) == UpperChar(curDrive[0])) {
        drive = curDrive;
        parts = std::move(curParts);
      }
    }
  } else if (p.front() == u'\\') {
    std::vector<std::u16string> ignored;
    CurrentDirParts(drive, ignored);
  } else {
    CurrentDirParts(drive, parts);
  }
  AppendSegments(parts, rest);
  std::u16string out = drive + u"\\" + Join(parts);
  if (trailing && !parts.empty()) out.push_back(u'\\');
  return out;
}

}  // namespace platform
