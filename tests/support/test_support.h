// Helpers shared by the test suites: a temporary folder that removes itself, running peer
// tools (zip, unzip, 7z, bsdtar, python3) and reading/writing whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Host() const { return host_; }  // host path, no trailing separator
  // The host path of relative ('/' between names), in the host's own separators.
  std::string Host(const std::string& relative) const;
  // Engine form: C:\tmp\...\relative (no trailing '\' unless relative ends in '/').
  std::u16string Engine(const std::string& relative = "") const;

 private:
  std::string host_;
};

// Removes hostPath and everything below it, read-only files and folders too; never throws.
void RemoveTree(const std::string& hostPath);

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // stdout and stderr together
};

// Runs argv (no shell) with an optional working folder; never throws.
CommandResult Run(const std::vector<std::string>& argv, const std::string& workDir = "");
// True where the peer tools (Linux programs) can run: false on Windows, whose archives the
// Linux side checks instead.
bool PeersRunHere();
// The tool's full path when it is on PATH.
std::optional<std::string> FindTool(const std::string& name);
// The python3 found when the build was configured, or on PATH.
std::optional<std::string> Python();
// unzip -t, 7z t and python's zipfile each test the archive clean, where they are installed.
void ExpectPeersAccept(const std::string& archive);

std::vector<uint8_t> ReadFileBytes(const std::string& hostPath);
void WriteFileBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& hostPath, const std::string& text);
// The host's hidden attribute: set, and read back (nullopt where the host has none, as on
// Linux, where hiding is a name starting with '.').
void SetHidden(const std::string& hostPath);
std::optional<bool> IsHidden(const std::string& hostPath);
// Where restore or extract --to folder puts the item backed up from hostPath (an absolute
// path): below the folder by its full path, the drive left out.
std::string RestoredBelow(const std::string& folder, const std::string& hostPath);
// The name a backup stores for an absolute host path: with its drive ("C:" for a Linux
// path), '/' between the names.
std::string StoredName(const std::string& hostPath);
// An absolute host path for a Linux-style one ("/home/ann/a.txt"): itself on Linux, on drive
// C: with the host's separators on Windows ("C:\\home\\ann\\a.txt").
std::string AbsoluteHostPath(const std::string& slashPath);
// The read-only state (no write permission; the read-only attribute on Windows).
void SetReadOnly(const std::string& hostPath);
bool IsReadOnly(const std::string& hostPath);
// A file's modification time in seconds since 1970: set, and read back.
void SetModifiedTime(const std::string& hostPath, int64_t seconds);
int64_t ModifiedTime(const std::string& hostPath);
// A UTF-8 host path as a path the standard library opens under its real name on both hosts.
std::filesystem::path HostPath(const std::string& hostPath);
// text with every character std::regex treats specially escaped, so a host path (with its
// backslashes on Windows) matches itself inside a pattern.
std::string RegexQuoted(const std::string& text);
// Deterministic pseudo-random bytes (a fixed LCG), compressible when textLike is true.
std::vector<uint8_t> MakeData(size_t size, uint32_t seed, bool textLike = false);

}  // namespace testing_support

// Skips the current test where the peer tools cannot run at all.
#define REQUIRE_PEERS()                         \
  if (!::testing_support::PeersRunHere())       \
  GTEST_SKIP() << "the peer tools are Linux programs and do not run here"
// Skips the current test when a peer tool is missing: REQUIRE_TOOL(path, "7z");
#define REQUIRE_TOOL(var, name)                                       \
  auto var##_found = ::testing_support::FindTool(name);               \
  if (!var##_found) GTEST_SKIP() << name << " is not installed";      \
  const std::string var = *var##_found
