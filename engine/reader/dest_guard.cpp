#include "engine/reader/dest_guard.h"

#include "platform/host_paths.h"

namespace engine {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool IsDriveLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// '/' becomes '\', a run of separators becomes one, and a colon becomes the escaped
// character that stands for it in a name.
std::u16string Normalised(std::u16string_view name) {
  std::u16string out;
  for (const char16_t c : name) {
    if (IsSeparator(c)) {
      if (!out.empty() && out.back() == u'\\') continue;
      out.push_back(u'\\');
    } else if (c == u':') {
      out.push_back(platform::EscapedNameChar(u':'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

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

namespace {

bool IsLongPathDrive(const std::u16string& name) {
  return name.size() >= 6 && IsSeparator(name[0]) && IsSeparator(name[1]) && name[2] == u'?' &&
         IsSeparator(name[3]) && IsDriveLetter(name[4]) && name[5] == u':';
}

bool IsFullDrivePath(const std::u16string& name) {
  return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == u':' &&
         (name.size() == 2 || IsSeparator(name[2]));
}

char16_t UpperLetter(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A full path made relative to the destination as root says: the drive or network head
// becomes a folder level (or, for the sole drive, nothing). Refused when what follows the
// head climbs above it: it would leave the destination, or its drive's folder for another's.
std::optional<TItemPlacement> RootedBelowBase(const std::u16string& full,
                                              const TFullPathRoot& root) {
  std::u16string head;
  size_t rest = 2;  // after "C:" or the leading "\\"
  if (IsFullDrivePath(full)) {
    const char16_t drive = UpperLetter(full[0]);
    if (drive != root.SoleDrive) head = std::u16string(1, drive) + u"\\";
  } else {
    head = u"UNC\\";
  }
  while (rest < full.size() && IsSeparator(full[rest])) ++rest;
  const std::u16string tail = full.substr(rest);
  if (NameLeavesBase(tail)) return std::nullopt;
  return TItemPlacement{head + tail, false};
}

}  // namespace

char16_t FullPathDrive(const std::u16string& name) {
  if (IsLongPathDrive(name)) return UpperLetter(name[4]);
  return IsFullDrivePath(name) ? UpperLetter(name[0]) : 0;
}

std::optional<TItemPlacement> PlaceItemName(const std::u16string& name, const TFullPathRoot& root) {
  // No host name holds a NUL: the host would see a shorter, different name.
  if (name.find(u'\0') != std::u16string::npos) return std::nullopt;
  // "\\?\" in front of a full drive path only lifts Windows' length limit.
  if (IsLongPathDrive(name)) {
    auto placed = PlaceItemName(name.substr(4), root);
    if (placed && placed->Absolute) placed->Name.insert(0, u"\\\\?\\");
    return placed;
  }
  std::optional<TItemPlacement> full;
  const bool drive = name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == u':';
  if (IsFullDrivePath(name)) {
    std::u16string path = name.substr(0, 2) + Normalised(std::u16string_view(name).substr(2));
    if (path.size() == 2) path.push_back(u'\\');
    full = TItemPlacement{std::move(path), true};
  } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    size_t rest = 2;
    while (rest < name.size() && IsSeparator(name[rest])) ++rest;
    full = TItemPlacement{u"\\\\" + Normalised(std::u16string_view(name).substr(rest)), true};
  }
  if (full) return root.BelowBase ? RootedBelowBase(full->Name, root) : full;
  // Read as drive-relative, the name would climb from the current folder of its drive.
  if (drive && NameLeavesBase(name.substr(2))) return std::nullopt;

  size_t start = 0;
  while (start < name.size() && IsSeparator(name[start])) ++start;
  std::u16string relative = Normalised(std::u16string_view(name).substr(start));
  if (NameLeavesBase(relative)) return std::nullopt;
  return TItemPlacement{std::move(relative), false};
}

}  // namespace engine
