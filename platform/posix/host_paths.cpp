/*
 * Converts between the engine's Windows-style UTF-16 paths and the host's byte paths, with the
 * host root shown as C:\. HostToEnginePath and EngineToHostPath split a path at its separators and
 * convert each name on its own, in a way that lets a host name survive the round trip. HostPathOf
 * is the way in for file calls: it expands the path first and sets errno on failure. ShownPath and
 * HostPathsInMessage produce text for people, not paths to convert back.
 */
#include "platform/host_paths.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xF000;   // U+F000 + a character Windows names cannot hold
constexpr char16_t kRawByteBase = 0xDC00;  // U+DC80..U+DCFF: a host byte that is not UTF-8

// Both directions of the name conversion use this set, so a change here alters how existing names
// map. '/' is absent because no host name can contain it.
bool IsReservedChar(char32_t c) {
  switch (c) {
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Drops a "\\?\" prefix in front of a drive path; the host has no length limit to escape.
std::u16string_view WithoutLongPrefix(std::u16string_view path) {
  // "\\?\C:\a" becomes "C:\a". "\\?\UNC\..." has no colon at index 5, so it stays whole and
  // EngineToHostPath refuses it as a network path.
  if (path.size() >= 6 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == u'?' &&
      IsSeparator(path[3]) && path[5] == u':') {
    path.remove_prefix(4);
  }
  return path;
}

}  // namespace

std::u16string HostNameToEngine(std::string_view hostName) {
  std::u16string out;
  out.reserve(hostName.size());
  size_t i = 0;
  while (i < hostName.size()) {
    char32_t cp = 0;
    const size_t len = DecodeUtf8(hostName, i, cp);
    // A real U+F0xx that looks like an escape goes byte by byte, so it cannot come back as
    // the reserved character it would stand for.
    const bool looksEscaped = len > 1 && cp >= kEscapeBase && IsReservedChar(cp - kEscapeBase);
    // A byte that does not decode is taken alone: E9 becomes U+DCE9. A real U+F03A, bytes EF 80
    // BA, becomes U+DCEF U+DC80 U+DCBA, and EngineNameToHost joins these to the same three bytes.
    if (len == 0 || looksEscaped) {
      const size_t n = len == 0 ? 1 : len;
      for (size_t k = 0; k < n; ++k) {
        out.push_back(
            static_cast<char16_t>(kRawByteBase + static_cast<unsigned char>(hostName[i + k])));
      }
      i += n;
      continue;
    }
    if (IsReservedChar(cp)) {
      out.push_back(static_cast<char16_t>(kEscapeBase + cp));
    } else if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string EngineNameToHost(std::u16string_view engineName) {
  std::string out;
  out.reserve(engineName.size());
  for (size_t i = 0; i < engineName.size(); ++i) {
    const char16_t c = engineName[i];
    if (c >= kEscapeBase && IsReservedChar(c - kEscapeBase)) {
      out.push_back(static_cast<char>(c - kEscapeBase));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < engineName.size() &&
               engineName[i + 1] >= 0xDC00 && engineName[i + 1] <= 0xDFFF) {
      // Pairs must be tested before raw bytes, because a low half can lie in DC80..DCFF: D83D DC80
      // is U+1F480, not the byte 80.
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (engineName[i + 1] - 0xDC00));
      ++i;
    } else if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) {
      out.push_back(static_cast<char>(c - kRawByteBase));
    } else {
      // Other lone surrogates cannot come from a host name; they keep a generalised UTF-8
      // form so distinct engine names stay distinct.
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Runs of slashes shrink to one and a trailing slash is kept: "/a//b/" becomes "C:\a\b\". A
// relative path gets no drive.
std::u16string HostToEnginePath(std::string_view hostPath) {
  std::u16string out;
  if (hostPath.empty()) return out;
  const bool absolute = hostPath.front() == '/';
  if (absolute) out = u"C:\\";
  size_t i = 0;
  bool first = true;
  while (i < hostPath.size()) {
    const size_t slash = hostPath.find('/', i);
    const size_t end = slash == std::string_view::npos ? hostPath.size() : slash;
    if (end > i) {
      if (!first) out.push_back(u'\\');
      out += HostNameToEngine(hostPath.substr(i, end - i));
      first = false;
    }
    i = end + 1;
  }
  if (!first && hostPath.back() == '/') out.push_back(u'\\');
  return out;
}

// "C:\a\b" gives "/a/b" and "C:a" gives the relative "a"; other drives and network paths give
// nothing. "." and ".." pass through unresolved, and an empty path gives an empty string, which
// HostPathOf treats as a failure.
std::optional<std::string> EngineToHostPath(std::u16string_view enginePath) {
  std::u16string_view rest = WithoutLongPrefix(enginePath);
  std::string out;
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) return std::nullopt;
  if (rest.size() >= 2 && rest[1] == u':') {
    if (rest[0] != u'C' && rest[0] != u'c') return std::nullopt;
    rest.remove_prefix(2);
    // "C:" alone is the current directory of drive C:, which is the process's.
    if (rest.empty()) return std::string(".");
  }
  if (!rest.empty() && IsSeparator(rest.front())) out.push_back('/');
  size_t i = 0;
  bool first = true;
  while (i < rest.size()) {
    size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > i) {
      if (!first) out.push_back('/');
      out += EngineNameToHost(rest.substr(i, end - i));
      first = false;
    }
    i = end + 1;
  }
  // For a path of one separator, first is still true, so the root does not become "//".
  if (!first && IsSeparator(rest.back())) out.push_back('/');
  return out;
}

std::string HostFolderOf(std::string_view hostPath) {
  const size_t slash = hostPath.rfind('/');
  return slash == std::string_view::npos ? "."
         : slash == 0                    ? "/"
                                         : std::string(hostPath.substr(0, slash));
}

// Unlike HostBaseName, this does not skip a trailing slash: "/a/b/" gives an empty name.
std::string HostLastName(std::string_view hostPath) {
  const size_t slash = hostPath.rfind('/');
  return std::string(slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1));
}

// '*' and '?' are reserved in names too, but pass unchanged so that they still work as wildcards.
char16_t StoredPatternChar(char16_t c) {
  const bool escaped =
      c == u':' || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'\\';
  return escaped ? EscapedNameChar(c) : c;
}

bool IsHostSeparator(char c) {
  return c == '/';
}

std::string HostJoin(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out.append(name);
}

// Only an absolute path on C: is changed; relative paths and other text come back as they were.
std::u16string ShownPath(std::u16string_view enginePath) {
  const bool onDriveC = enginePath.size() >= 3 &&
                        (enginePath[0] == u'C' || enginePath[0] == u'c') && enginePath[1] == u':' &&
                        IsSeparator(enginePath[2]);
  const auto host = onDriveC ? EngineToHostPath(enginePath) : std::nullopt;
  return host ? Utf8ToUtf16(*host) : std::u16string(enginePath);
}

std::u16string HostPathsInMessage(std::u16string_view message) {
  std::u16string out;
  size_t i = 0;
  while (i < message.size()) {
    const char16_t quote = message[i];
    out.push_back(quote);
    ++i;
    if (quote != u'"' && quote != u'\'') continue;
    const size_t close = message.find(quote, i);
    if (close == std::u16string_view::npos) continue;
    const std::u16string_view inside = message.substr(i, close - i);
    std::u16string shown = ShownPath(inside);
    // Scanning goes on just after the opening quote, so the closing one may open the next pair. In
    // "can't open 'C:\a'" the apostrophe first pairs with the quote before C:, and that quote can
    // still start the path, which becomes '/a'.
    if (shown == inside) continue;
    out += shown;
    out.push_back(quote);
    i = close + 1;
  }
  return out;
}

// Measures the expanded host path in bytes, so a name with accents reaches the limit sooner than
// its character count suggests. A path with no host form is not called too long.
bool HostPathTooLong(const std::u16string& enginePath) {
  const auto host = HostPathOf(enginePath);
  if (!host) return false;
  if (host->size() > kHostPathMax) return true;
  size_t start = 0;
  while (start < host->size()) {
    size_t end = host->find('/', start);
    if (end == std::string::npos) end = host->size();
    if (end - start > kHostNameMax) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> HostPathOf(std::u16string_view enginePath) {
  std::u16string_view path = WithoutLongPrefix(enginePath);
  std::optional<std::string> host;
  // The long prefix is already gone, so ExpandPath sees a plain drive path. An empty path skips
  // this step and fails below.
  if (!path.empty()) host = EngineToHostPath(ExpandPath(std::u16string(path)));
  if (!host || host->empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  return host;
}

}  // namespace platform
