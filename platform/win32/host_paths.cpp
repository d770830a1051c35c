// On Windows the host path is the engine path itself (as UTF-8 where a host path is text of
// bytes): real drive letters and UNC paths, no name mapping.
#include "platform/host_paths.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// The longest path the file API takes with the "\\?\" prefix, and the longest name.
constexpr size_t kWidePathMax = 32767;
constexpr size_t kWideNameMax = 255;

}  // namespace

std::u16string HostNameToEngine(std::string_view hostName) {
  return Utf8ToUtf16(hostName);
}

std::string EngineNameToHost(std::u16string_view engineName) {
  return Utf16ToUtf8(engineName);
}

std::u16string HostToEnginePath(std::string_view hostPath) {
  std::u16string out = Utf8ToUtf16(hostPath);
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

std::optional<std::string> EngineToHostPath(std::u16string_view enginePath) {
  std::string out = Utf16ToUtf8(enginePath);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::optional<std::string> HostPathOf(std::u16string_view enginePath) {
  if (enginePath.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  return EngineToHostPath(ExpandPath(std::u16string(enginePath)));
}

std::string HostFolderOf(std::string_view hostPath) {
  const size_t sep = hostPath.find_last_of("\\/");
  if (sep == std::string_view::npos) return ".";
  // "C:\x" is in "C:\", "\x" in "\".
  const bool root = sep == 0 || (sep == 2 && hostPath[1] == ':');
  return std::string(hostPath.substr(0, root ? sep + 1 : sep));
}

std::string HostLastName(std::string_view hostPath) {
  const size_t sep = hostPath.find_last_of("\\/");
  return std::string(sep == std::string_view::npos ? hostPath : hostPath.substr(sep + 1));
}

char16_t StoredPatternChar(char16_t c) {
  return c == u'\\' ? u'/' : c;
}

bool IsHostSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string HostJoin(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
  return out.append(name);
}

std::u16string ShownPath(std::u16string_view enginePath) {
  return std::u16string(enginePath);
}

std::u16string HostPathsInMessage(std::u16string_view message) {
  return std::u16string(message);
}

bool HostPathTooLong(const std::u16string& enginePath) {
  const std::u16string full = ExpandPath(enginePath);
  if (full.size() + 8 > kWidePathMax) return true;
  size_t start = 0;
  while (start < full.size()) {
    size_t end = start;
    while (end < full.size() && !IsSeparator(full[end])) ++end;
    if (end - start > kWideNameMax) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform
