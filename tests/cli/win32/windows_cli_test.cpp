// stashwick-cli.exe as a Windows user meets it: names from another host that Windows cannot
// hold, arguments in UTF-16 beyond ASCII, folders whose hidden and system attributes come
// back with them, and paths longer than the classic 259 characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "platform/host_names.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

DWORD AttributesOf(const std::string& hostPath) {
  const std::u16string path = platform::Utf8ToUtf16(hostPath);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

// The test's own reach past 259 characters: the extended-length form of an absolute path.
std::wstring Extended(const std::string& hostPath) {
  const std::u16string path = u"\\\\?\\" + platform::Utf8ToUtf16(hostPath);
  return std::wstring(path.begin(), path.end());
}

std::string ReadLong(const std::string& hostPath) {
  HANDLE h = CreateFileW(Extended(hostPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<cannot open: " + std::to_string(GetLastError()) + ">";
  char buffer[256];
  DWORD got = 0;
  const BOOL ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  return ok ? std::string(buffer, got) : "<cannot read>";
}

// Names a Linux backup may hold: each is restored under a name Windows can hold, with its
// data, and named in the report with what it became.
TEST(WindowsCli, NamesWindowsCannotHoldAreRenamedAndReported) {
  TempDir dir;
  const std::string archive = dir.Host("linux.swk");
  const std::vector<std::string> names = {"aux.txt", "a:b.txt", "why?.txt", "dot."};
  {
    engine::TZipArchiver zip;
    zip.FileName = platform::Utf8ToUtf16(archive);
    zip.OpenStore();
    zip.BeginUpdate();
    for (const std::string& name : names) {
      zip.AddBytesItem(platform::Utf8ToUtf16("data/" + name),
                       std::vector<uint8_t>(name.begin(), name.end()), false);
    }
    zip.EndUpdate();
    zip.CloseStore();
  }
  const auto r = testing_support::Run({kCli, "restore", archive, "--to", dir.Host("out")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string held =
        platform::Utf16ToUtf8(platform::HoldableName(platform::Utf8ToUtf16(name)));
    ASSERT_NE(held, name);
    const std::string path = dir.Host("out/data/" + held);
    const auto bytes = testing_support::ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), name);
    EXPECT_NE(r.Output.find(name + "\" was restored as \"" + path +
                            "\": this drive cannot hold its name as it is."),
              std::string::npos)
        << r.Output;
  }
}

// The command line reaches the program as UTF-16 and its output leaves as UTF-8: a folder
// and an archive named beyond ASCII (and beyond the ANSI code page) are found and shown.
TEST(WindowsCli, NonAsciiArgumentsNameTheirFiles) {
  TempDir dir;
  const std::string folder = dir.Host("Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87");
  fs::create_directories(testing_support::HostPath(folder));
  testing_support::WriteFileText(folder + "\\caf\xC3\xA9.txt", "caf\xC3\xA9");
  const std::string archive = dir.Host("\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.swk");
  auto r = testing_support::Run({kCli, "backup", "-o", archive, folder});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(archive), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::exists(testing_support::HostPath(archive)));
  r = testing_support::Run({kCli, "list", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(folder + "\\caf\xC3\xA9.txt"), std::string::npos) << r.Output;
  r = testing_support::Run({kCli, "restore", "-q", archive, "--to", dir.Host("out")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const auto bytes = testing_support::ReadFileBytes(
      testing_support::RestoredBelow(dir.Host("out"), folder + "\\caf\xC3\xA9.txt"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "caf\xC3\xA9");
}

// A folder's hidden and system attributes travel with it, as a file's do.
TEST(WindowsCli, HiddenAndSystemFoldersComeBackSo) {
  TempDir dir;
  fs::create_directories(dir.Host("data/secret/inner"));
  testing_support::WriteFileText(dir.Host("data/secret/inner/a.txt"), "a");
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const std::u16string secret = platform::Utf8ToUtf16(dir.Host("data/secret"));
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<const wchar_t*>(secret.c_str()),
                                 FILE_ATTRIBUTE_DIRECTORY | kKept));
  const std::string archive = dir.Host("out.swk");
  auto r = testing_support::Run({kCli, "backup", "-q", "-o", archive, dir.Host("data")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  r = testing_support::Run({kCli, "restore", "-q", archive, "--to", dir.Host("out")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string restored = testing_support::RestoredBelow(dir.Host("out"), dir.Host("data"));
  EXPECT_EQ(AttributesOf(restored + "\\secret") & (kKept | FILE_ATTRIBUTE_DIRECTORY),
            kKept | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(AttributesOf(restored + "\\secret\\inner") & kKept, 0u);
  EXPECT_TRUE(fs::exists(testing_support::HostPath(restored + "\\secret\\inner\\a.txt")));
}

// A tree deeper than 259 characters is backed up, listed, tested and restored (to another
// folder, which makes it deeper still, and in place), through the program's own long paths.
TEST(WindowsCli, PathsPastTheClassicLimitGoAndComeBack) {
  TempDir dir;
  std::string folder = dir.Host("data");
  ASSERT_TRUE(CreateDirectoryW(Extended(folder).c_str(), nullptr));
  while (folder.size() < 300) {
    folder += "\\" + std::string(40, 'd') + std::to_string(folder.size());
    ASSERT_TRUE(CreateDirectoryW(Extended(folder).c_str(), nullptr)) << folder;
  }
  const std::string file = folder + "\\deep file.txt";
  ASSERT_GT(file.size(), 300u);
  {
    HANDLE h = CreateFileW(Extended(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, "deep", 4, &put, nullptr));
    CloseHandle(h);
  }
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "fast");
    const std::string archive = dir.Host(small ? "deep-small.swk" : "deep-fast.swk");
    std::vector<std::string> backup = {kCli, "backup", "-q", "-o", archive, dir.Host("data")};
    if (small) backup.insert(backup.begin() + 2, "--small");
    auto r = testing_support::Run(backup);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    r = testing_support::Run({kCli, "list", archive});
    EXPECT_NE(r.Output.find(file), std::string::npos) << r.Output;
    r = testing_support::Run({kCli, "test", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const std::string out = dir.Host(small ? "out-small" : "out-fast");
    r = testing_support::Run({kCli, "restore", "-q", archive, "--to", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadLong(testing_support::RestoredBelow(out, file)), "deep");
  }
  ASSERT_TRUE(DeleteFileW(Extended(file).c_str()));
  const auto r = testing_support::Run(
      {kCli, "restore", "-q", dir.Host("deep-small.swk")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadLong(file), "deep");
}

}  // namespace
