// Mapping between host (POSIX) paths and the engine's Windows-form paths.
//
// The POSIX root "/" is drive "C:": host /home/ann/a.txt is engine C:\home\ann\a.txt.
// Names are lossless: characters a Windows name cannot hold (\ : * ? " < > |) map to
// U+F000 + the character, host bytes that are not valid UTF-8 map to lone surrogates
// U+DC80..U+DCFF; both map back exactly. Other drives and UNC paths name nothing on the host.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The engine character that stands for c, a character Windows names cannot hold
// (\ : * ? " < > |), inside a name: U+F000 + c. It is c again on the host.
constexpr char16_t EscapedNameChar(char16_t c) {
  return static_cast<char16_t>(0xF000 + c);
}

// How a character of a path pattern typed on this host stands in a stored name: a host
// separator is '/', a character the host holds in names but Windows cannot is escaped
// (EscapedNameChar), wildcards and everything else stay as they are.
char16_t StoredPatternChar(char16_t c);

// The host's limits: a name component of at most 255 bytes, a whole path of at most 4,095.
constexpr size_t kHostNameMax = 255;
constexpr size_t kHostPathMax = 4095;

// True when the host cannot hold the file an engine path names: one of its components, or
// the whole absolute host path, is longer than the host's limits. Paths on no host drive
// (another drive letter, a network path) are never too long; they fail when opened.
bool HostPathTooLong(const std::u16string& enginePath);

// One host name component (no '/') -> engine name component, and back.
std::u16string HostNameToEngine(std::string_view hostName);
std::string EngineNameToHost(std::u16string_view engineName);

// A host path -> engine path. Absolute host paths get the drive "C:"; relative ones stay
// relative (separators become '\'). A trailing '/' becomes a trailing '\'.
std::u16string HostToEnginePath(std::string_view hostPath);

// An engine path -> host path. "C:\x" and "c:/x" give "/x"; a relative engine path gives a
// relative host path; a path on another drive or a UNC path gives nullopt.
std::optional<std::string> EngineToHostPath(std::u16string_view enginePath);

// The host path an engine path names once made absolute (ExpandPath, so "." and ".." are
// resolved by name as Windows does); nullopt, with errno ENOENT, for other drives and UNC
// paths. A "\\?\" prefix is accepted and dropped.
std::optional<std::string> HostPathOf(std::u16string_view enginePath);

// The folder part of a host path ("." when there is none; a root keeps its separator) and
// its last name.
std::string HostFolderOf(std::string_view hostPath);
std::string HostLastName(std::string_view hostPath);

// True for a character that separates names in a host path ('/'; on Windows '\\' as well).
bool IsHostSeparator(char c);

// name below folder, with one host separator between them: none is added after a folder
// that already ends in one (a root such as "/" or "C:\\").
std::string HostJoin(std::string_view folder, std::string_view name);

// How to show an engine path to the user: an absolute path on drive C: in host form
// ("C:\\x\\y.txt" -> "/x/y.txt"); any other text as it is.
std::u16string ShownPath(std::u16string_view enginePath);

// A message for the user with every quoted absolute engine path on drive C: ("C:\x\y.txt"
// or 'C:\x') shown as its host path (/x/y.txt); everything else is kept as it is.
std::u16string HostPathsInMessage(std::u16string_view message);

}  // namespace platform
