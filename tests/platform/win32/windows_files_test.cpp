// What the platform layer does on Windows that has no counterpart on Linux: the system's own
// share modes, the four settable attributes, real drive letters, paths past the classic
// limit through "\\?\", and times kept to 100 ns.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dir_search.h"
#include "platform/entry_metadata.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/unix_metadata_apply.h"
#include "tests/platform/win32/stream_text.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform;
using testing_support::ReadAll;
using testing_support::WriteAll;

bool Opens(const std::u16string& path, uint16_t mode) {
  try {
    TFileStream file(path, mode);
    return true;
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.SystemError(), EACCES);
    return false;
  }
}

TEST(WindowsShareModes, SecondOpenMeetsTheFirstOnesDenials) {
  testing_support::TempDir dir;
  const std::u16string path = dir.Engine("held.txt");
  WriteAll(path, "data");
  struct TCase {
    uint16_t first;
    uint16_t second;
    bool opens;
  };
  const TCase cases[] = {
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    TFileStream first(path, c.first);
    EXPECT_EQ(Opens(path, c.second), c.opens);
  }
  // Every open is gone: an exclusive one is granted again.
  EXPECT_TRUE(Opens(path, fmOpenReadWrite | fmShareExclusive));
}

TEST(WindowsShareModes, HeldFileIsNeitherCreatedOverNorReplaced) {
  testing_support::TempDir dir;
  const std::u16string path = dir.Engine("busy.txt");
  WriteAll(path, "old");
  TFileStream holder(path, fmOpenRead | fmShareDenyWrite);
  EXPECT_THROW(TFileStream(path, fmCreate), EFCreateError);
  TReplacementFile replacement(path);
  replacement.Stream().WriteBuffer("new", 3);
  EXPECT_FALSE(replacement.Commit(path, true));
  EXPECT_EQ(ReadAll(path), "old");
}

// Wine keeps the archive bit on every file (its file systems cannot clear it); Windows does
// clear it, so only its being set where asked is checked.
TEST(WindowsAttributes, EachSettableBitIsStoredAndCleared) {
  testing_support::TempDir dir;
  const std::u16string path = dir.Engine("a.txt");
  WriteAll(path, "x");
  for (const uint32_t attr : {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrArchive,
                              kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive}) {
    SCOPED_TRACE(attr);
    ASSERT_TRUE(SetFileAttr(path, attr));
    const int32_t read = GetFileAttr(path);
    EXPECT_EQ(read & ~kAttrArchive, static_cast<int32_t>(attr & ~kAttrArchive));
    if ((attr & kAttrArchive) != 0) {
      EXPECT_NE(read & kAttrArchive, 0);
    }
  }
  ASSERT_TRUE(SetFileAttr(path, 0));
  EXPECT_EQ(GetFileAttr(path) & ~kAttrArchive, 0);
  EXPECT_EQ(GetFileAttr(dir.Engine()) & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(GetFileAttr(dir.Engine("missing.txt")), -1);
}

TEST(WindowsAttributes, SearchFilterLeavesOutHiddenUnlessAsked) {
  testing_support::TempDir dir;
  WriteAll(dir.Engine("shown.txt"), "a");
  WriteAll(dir.Engine("secret.txt"), "b");
  ASSERT_TRUE(SetFileAttr(dir.Engine("secret.txt"), kAttrHidden | kAttrArchive));
  const auto names = [&](uint32_t filter) {
    std::u16string found;
    TDirSearch search;
    TSearchRec rec;
    for (bool more = search.First(dir.Engine("*.txt"), filter, rec); more;
         more = search.Next(rec)) {
      found += rec.Name + u";";
    }
    return found;
  };
  EXPECT_EQ(names(0), u"shown.txt;");
  const std::u16string all = names(kAttrHidden);
  EXPECT_NE(all.find(u"secret.txt;"), std::u16string::npos);
  EXPECT_NE(all.find(u"shown.txt;"), std::u16string::npos);
}

TEST(WindowsDrives, PathsKeepTheirRealDrive) {
  EXPECT_EQ(HostToEnginePath("D:/data/a.txt"), u"D:\\data\\a.txt");
  EXPECT_EQ(EngineToHostPath(u"D:\\data\\a.txt"), std::optional<std::string>("D:\\data\\a.txt"));
  EXPECT_EQ(EngineToHostPath(u"\\\\server\\share\\a"),
            std::optional<std::string>("\\\\server\\share\\a"));
  EXPECT_EQ(ShownPath(u"D:\\data"), u"D:\\data");
  const std::u16string cwd = CurrentDir();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], u':');
  EXPECT_EQ(DriveType(u"C:"), TDriveType::Fixed);
  EXPECT_EQ(DriveType(u"Q:"), TDriveType::NoRootDir);
  EXPECT_FALSE(FileExists(u"Q:\\nothing.txt"));
}

TEST(WindowsLongPaths, FilesPastTheClassicLimitAreMadeReadListedAndRemoved) {
  testing_support::TempDir dir;
  std::u16string folder = dir.Engine();
  std::vector<std::u16string> made;
  while (folder.size() < 300) {
    folder += u"\\" + std::u16string(40, u'd') + static_cast<char16_t>(u'0' + made.size());
    ASSERT_TRUE(CreateDir(folder)) << made.size();
    made.push_back(folder);
  }
  const std::u16string file = folder + u"\\long name.txt";
  ASSERT_GT(file.size(), 300u);
  WriteAll(file, "deep");
  EXPECT_EQ(ReadAll(file), "deep");
  EXPECT_TRUE(FileExists(file));
  TDirSearch search;
  TSearchRec rec;
  ASSERT_TRUE(search.First(folder + u"\\*.*", 0, rec));
  EXPECT_EQ(rec.Name, u"long name.txt");
  EXPECT_EQ(rec.Size, 4u);
  search.Close();
  EXPECT_TRUE(DeleteFileAt(file));
  for (auto it = made.rbegin(); it != made.rend(); ++it) EXPECT_TRUE(RemoveDir(*it));
}

TEST(WindowsTimes, TimesAreKeptTo100Nanoseconds) {
  testing_support::TempDir dir;
  const std::u16string path = dir.Engine("t.txt");
  WriteAll(path, "t");
  TUnixMetadata meta;
  meta.Modified = TTimeSpec{1600000000, 123456700};
  meta.Accessed = TTimeSpec{1600000001, 500};
  {
    TFileStream file(path, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(ApplyToFile(file, meta, TApplyRules{}).TimeError, 0);
  }
  TOwnerNames names;
  const auto read = ReadEntryMetadata(path, names);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Unix.Modified, meta.Modified);
  EXPECT_EQ(read->Unix.Accessed, meta.Accessed);
  EXPECT_EQ(GetLastWriteUtc(path), std::optional<int64_t>(1600000000));
  EXPECT_FALSE(HostKeepsUnixMetadata());
}

}  // namespace
