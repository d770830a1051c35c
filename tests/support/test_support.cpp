/*
 * Gives the test suites file, name and archive helpers that are written once for both hosts on top
 * of std::filesystem. Host paths are UTF-8 strings and pass through HostPath before the standard
 * library sees them. What differs between the hosts, such as running a program or finding a tool,
 * is called through Run, FindTool and Python. Removing a temporary folder goes through RemoveTree,
 * which drops errors so that a destructor can call it.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace testing_support {

std::filesystem::path HostPath(const std::string& hostPath) {
  return std::filesystem::path(std::u8string(hostPath.begin(), hostPath.end()));
}

std::string RegexQuoted(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A host path C:\a.txt comes out as C:\\a\.txt.
    const bool special = std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos;
    if (special) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string RestoredBelow(const std::string& folder, const std::string& hostPath) {
  // With a drive, C:\home\a.txt loses its first two characters and keeps the separator, so folder
  // needs none at its end.
  const bool drive = hostPath.size() > 2 && hostPath[1] == ':';
  return folder + (drive ? hostPath.substr(2) : hostPath);
}

void SetModifiedTime(const std::string& hostPath, int64_t seconds) {
  const std::chrono::sys_seconds when{std::chrono::seconds(seconds)};
  // The file clock's epoch depends on the library, so seconds since 1970 must be converted and not
  // just cast.
  std::filesystem::last_write_time(HostPath(hostPath),
                                   std::chrono::file_clock::from_sys(when));
}

std::string StoredName(const std::string& hostPath) {
  const bool drive = hostPath.size() > 1 && hostPath[1] == ':';
  std::string name = drive ? hostPath : "C:" + hostPath;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void SetReadOnly(const std::string& hostPath) {
  namespace fs = std::filesystem;
  fs::permissions(HostPath(hostPath),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

bool IsReadOnly(const std::string& hostPath) {
  namespace fs = std::filesystem;
  return (fs::status(HostPath(hostPath)).permissions() & fs::perms::owner_write) ==
         fs::perms::none;
}

int64_t ModifiedTime(const std::string& hostPath) {
  const auto when = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(HostPath(hostPath)));
  // floor rounds downwards before 1970 too, where a plain cast would round towards zero: -0.5 s
  // gives -1.
  return std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
}

TempDir::~TempDir() {
  RemoveTree(host_);
}

void RemoveTree(const std::string& hostPath) {
  std::error_code ec;
  namespace fs = std::filesystem;
  const fs::path root = HostPath(hostPath);
  // Read-only files and folders (the read-only attribute on Windows) must not stop it.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The iterator goes into a folder only at the next increment, so a folder made accessible here
    // can still be listed. An error here does not end the walk, as increment sets ec anew.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
}

void ExpectPeersAccept(const std::string& archive) {
  for (std::vector<std::string> check :
       {std::vector<std::string>{"unzip", "-t"}, std::vector<std::string>{"7z", "t"}}) {
    const auto tool = FindTool(check[0]);
    // A missing tool is passed over, and a failed EXPECT does not stop the later checks.
    if (!tool) continue;
    check[0] = *tool;
    check.push_back(archive);
    const auto r = Run(check);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  if (auto python = Python()) {
    // testzip returns the first bad name or None; sys.exit with a string prints it and exits with
    // 1.
    const auto r = Run({*python, "-c",
                        "import sys, zipfile\n"
                        "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                        "sys.exit('bad entry: %s' % bad if bad else 0)\n",
                        archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
}

std::vector<uint8_t> ReadFileBytes(const std::string& hostPath) {
  // A file that cannot be opened reads as an empty vector, not as an error.
  std::ifstream in(HostPath(hostPath), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(HostPath(hostPath), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& hostPath, const std::string& text) {
  WriteFileBytes(hostPath, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> MakeData(size_t size, uint32_t seed, bool textLike) {
  static const char kWords[] = "the quick brown fox jumps over a lazy dog and backs up files ";
  std::vector<uint8_t> data(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps, so the same seed gives the same bytes on both hosts. The values
    // are taken from the upper bits, because the low bits of such a generator repeat after short
    // periods.
    x = x * 1664525u + 1013904223u;
    data[i] = textLike ? static_cast<uint8_t>(kWords[(x >> 16) % (sizeof kWords - 1)])
                       : static_cast<uint8_t>(x >> 24);
  }
  return data;
}

}  // namespace testing_support
