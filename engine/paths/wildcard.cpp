/*
 * Tests names against wildcard masks with one recursive matcher that two front ends feed. The item
 * front end rewrites the mask first and checks the extension afterwards. The path front end
 * resolves a mask without a colon against the work directory, then matches either a relative path
 * or name, or the full path once the directories agree. Both front ends ignore case.
 */
#include "engine/paths/wildcard.h"

#include "engine/paths/path_primitives.h"
#include "engine/paths/resolve.h"
#include "platform/text.h"

namespace engine {

namespace {

bool CharMatches(char16_t t, char16_t m, bool ignoreCase) {
  if (ignoreCase) {
    t = platform::UpperChar(t);
    m = platform::UpperChar(m);
  }
  return platform::CharsEqual(t, m);
}

bool HasSeparator(const std::u16string& s) {
  return s.find_first_of(u"\\/") != s.npos;
}

}  // namespace

bool MatchWildcard(std::u16string_view text, std::u16string_view mask, bool ignoreCase) {
  // Checked on every entry, so the rest of a mask after a star may be "*.*" too.
  if (mask == u"*.*") return true;
  size_t t = 0;
  size_t m = 0;
  for (;;) {
    if (mask.substr(m) == u"*") return true;
    // A lone final star was accepted above even with no text left, so "a" fits "a*" but not "a**".
    if (t == text.size()) return m == mask.size();
    if (m == mask.size()) return false;
    if (mask[m] == u'*') {
      const std::u16string_view rest = mask.substr(m + 1);
      // Each k is one length for the star to swallow: for "abcb" and "a*b", k = 1 fails and k = 3
      // leaves "b", which fits.
      for (size_t k = t; k < text.size(); ++k) {
        if (MatchWildcard(text.substr(k), rest, ignoreCase)) return true;
      }
      return false;
    }
    if (mask[m] != u'?' && !CharMatches(text[t], mask[m], ignoreCase)) return false;
    ++t;
    ++m;
  }
}

bool MatchNameMask(const std::u16string& name, const std::u16string& mask) {
  if (mask.empty()) return false;
  std::u16string m = mask;
  const size_t starDotStar = mask.find(u"*.*");
  if (starDotStar != std::u16string::npos) {
    // Keeps the first star and skips ".*", so "a*.*" becomes "a*" and also selects "abc", which
    // has no dot.
    m = mask.substr(0, starDotStar + 1) + mask.substr(starDotStar + 3);
  }
  const bool maskEndsWithDot = mask.back() == u'.';
  // "*." becomes "*" here; the extension test at the end then rejects "a.txt" but keeps "readme".
  if (maskEndsWithDot && !m.empty()) m.pop_back();

  const bool matched =
      !name.empty() && name.back() == u'.'
          ? MatchWildcard(std::u16string_view(name).substr(0, name.size() - 1), m, true)
          : MatchWildcard(name, m, true);
  if (!matched) return false;
  if (!maskEndsWithDot) return true;
  const std::u16string ext = ExtPart(name);
  return ext.empty() || ext == u".";
}

bool MatchPathMask(const std::u16string& name, const std::u16string& mask, bool isDir,
                   const std::u16string& workDir) {
  if (mask == u"*.*") return true;
  std::u16string n = name;
  std::u16string m = mask;
  if (isDir) {
    n = DirOrFallback(name, workDir);
    if (!m.empty() && m.back() != u'*') m = AddPathSeparator(m);
  }

  TResolvedMask resolved;
  if (m.find(u':') != std::u16string::npos) {
    resolved.Pattern = m;
  } else {
    resolved = ResolveMask(m, workDir, workDir);
  }

  if (resolved.Plain) {
    // A bare name mask matches by name at any depth. A plain mask with a directory part
    // (sub\*.tmp), or a directory's mask that gained a backslash above, is tested the same
    // way against the whole path relative to workDir.
    std::u16string relative = RelativePath(AddPathSeparator(workDir), n);
    if (!HasSeparator(m)) relative = FileNamePart(relative);
    if (relative.empty()) relative = FileNamePart(DropPathSeparator(name));
    return MatchWildcard(relative, FileNamePart(resolved.Pattern), true);
  }

  // Lower-cased because the directory comparisons below are exact, while the matcher ignores case.
  const std::u16string nameDir = platform::LowerString(DirPart(n));
  const std::u16string patternDir = platform::LowerString(DirPart(resolved.Pattern));
  if (nameDir == patternDir) return MatchWildcard(n, resolved.Pattern, true);
  // A prefix is enough here: C:\tmp\*.* takes C:\tmp\sub\a.log, while C:\tmp\*.log does not.
  if (FileNamePart(resolved.Pattern) == u"*.*") return nameDir.starts_with(patternDir);
  return false;
}

}  // namespace engine
