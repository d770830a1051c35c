#include "platform/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace platform {
namespace {

constexpr uint32_t kEverything =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

void MakeFile(const std::string& host, const std::string& content = "") {
  const int fd = open(host.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << host;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

std::set<std::string> Search(const std::u16string& pattern, uint32_t filter) {
  std::set<std::string> names;
  TDirSearch search;
  TSearchRec rec;
  for (bool ok = search.First(pattern, filter, rec); ok; ok = search.Next(rec)) {
    EXPECT_TRUE(names.insert(Utf16ToUtf8(rec.Name)).second) << "twice: " << Utf16ToUtf8(rec.Name);
  }
  return names;
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext", ".hidden.txt"}) {
      MakeFile(dir_.Host(name), name);
    }
    ASSERT_EQ(mkdir(dir_.Host("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.Host(".hdir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.txt", dir_.Host("ln.txt").c_str()), 0);
    ASSERT_EQ(symlink("gone.txt", dir_.Host("dead.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(dir_.Host("pipe.txt").c_str(), 0644), 0);
  }

  testing::TTempDir dir_;
};

TEST_F(DirSearchTest, WildcardsAndAttributeFilter) {
  using Names = std::set<std::string>;
  const Names allFiles = {"a.txt", "B.TXT", "c.dat", "noext", "ln.txt"};
  struct TCase {
    const char* mask;
    uint32_t filter;
    Names expected;
  } cases[] = {
      {"*.*",
       kEverything,
       {"a.txt", "B.TXT", "c.dat", "noext", "ln.txt", ".hidden.txt", "sub", ".hdir"}},
      {"*", kAttrArchive | kAttrReadOnly, allFiles},
      {"*.*", 0, allFiles},
      {"*.*", kAttrDirectory, {"a.txt", "B.TXT", "c.dat", "noext", "ln.txt", "sub"}},
      {"*.*", kAttrHidden, {"a.txt", "B.TXT", "c.dat", "noext", "ln.txt", ".hidden.txt"}},
      {"*.txt", kEverything, {"a.txt", "B.TXT", "ln.txt", ".hidden.txt"}},
      {"?.TXT", 0, {"a.txt", "B.TXT"}},
      {"*.T?T", 0, {"a.txt", "B.TXT", "ln.txt"}},
      {"A.TXT", 0, {"a.txt"}},  // no exact match: found regardless of case
      {"c.dat", 0, {"c.dat"}},
      {"noext.*", 0, {"noext"}},  // ".*" also matches no extension
      {"s*", kAttrDirectory, {"sub"}},
      {"s*", 0, {}},
      {"*d*", kEverything, {"c.dat", ".hdir", ".hidden.txt"}},
      {"missing", kEverything, {}},
      {"dead.txt", kEverything, {}},
      {"pipe.txt", kEverything, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Search(dir_.Engine(Utf8ToUtf16(c.mask)), c.filter), c.expected);
  }
}

TEST_F(DirSearchTest, PatternForms) {
  const std::set<std::string> txt = {"a.txt", "B.TXT", "ln.txt"};
  std::u16string slashed = dir_.Engine(u"*.txt");
  for (char16_t& ch : slashed) {
    if (ch == u'\\') ch = u'/';
  }
  EXPECT_EQ(Search(slashed, 0), txt);
  EXPECT_EQ(Search(dir_.Engine(u"sub\\..\\*.txt"), 0), txt);
  EXPECT_EQ(Search(dir_.Engine(u""), kEverything), std::set<std::string>{});  // no mask
  EXPECT_EQ(Search(u"D:\\*.*", kEverything), std::set<std::string>{});
  EXPECT_EQ(Search(dir_.Engine(u"missing\\*.*"), kEverything), std::set<std::string>{});

  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.Host().c_str()), 0);
  EXPECT_EQ(Search(u"*.txt", 0), txt);
  EXPECT_EQ(Search(u"C:*.txt", 0), txt);
  EXPECT_EQ(chdir(old), 0);
}

TEST_F(DirSearchTest, RecordDescribesTheEntry) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Host("c.dat").c_str(), times, 0), 0);
  ASSERT_EQ(chmod(dir_.Host("c.dat").c_str(), 0444), 0);
  // A sparse file past 4 GiB: the size must not wrap.
  const int fd = open(dir_.Host("big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (int64_t{5} << 30) + 3), 0);
  close(fd);

  TDirSearch search;
  TSearchRec rec;
  ASSERT_TRUE(search.First(dir_.Engine(u"c.dat"), 0, rec));
  EXPECT_EQ(rec.Name, u"c.dat");
  EXPECT_EQ(rec.Attr, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(rec.Size, 5u);
  EXPECT_EQ(rec.Time, UtcToDosTime(1700000001));
  EXPECT_FALSE(search.Next(rec));

  ASSERT_TRUE(search.First(dir_.Engine(u"big.*"), 0, rec));
  EXPECT_EQ(rec.Size, (uint64_t{5} << 30) + 3);
  ASSERT_TRUE(search.First(dir_.Engine(u"sub"), kAttrDirectory, rec));
  EXPECT_EQ(rec.Attr, kAttrDirectory);
  EXPECT_EQ(rec.Size, 0u);  // a folder has no size of its own, as on Windows
  ASSERT_TRUE(search.First(dir_.Engine(u"ln.txt"), 0, rec));
  EXPECT_EQ(rec.Size, 5u);  // the target's size, not the link's
  search.Close();
  EXPECT_FALSE(search.Next(rec));
}

TEST_F(DirSearchTest, LinksToFoldersAreLeftOut) {
  // A link back to the parent would make a recursive walk go round for ever.
  ASSERT_EQ(symlink("..", dir_.Host("sub/up").c_str()), 0);
  ASSERT_EQ(symlink("sub", dir_.Host("sublink").c_str()), 0);
  EXPECT_EQ(Search(dir_.Engine(u"sub\\*"), kEverything), std::set<std::string>{});
  EXPECT_EQ(Search(dir_.Engine(u"sub*"), kEverything), std::set<std::string>{"sub"});
}

// Awkward host names are found by the search and open through the names it reports.
TEST(DirSearch, AwkwardNamesRoundTripThroughTheSearch) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::set<std::string> names = {"a\\b",        "q?:*",         "\"<x>|", "caf\xC3\xA9",
                                       "bad\xFF.bin", "\xEF\x81\x9C", "lat\xE9"};
  for (const std::string& name : names) MakeFile(dir.Host(name), name);

  TDirSearch search;
  TSearchRec rec;
  std::set<std::string> seen;
  for (bool ok = search.First(dir.Engine(u"*.*"), kEverything, rec); ok; ok = search.Next(rec)) {
    const std::string host = EngineNameToHost(rec.Name);
    seen.insert(host);
    TFileStream in(dir.Engine(rec.Name), fmOpenRead | fmShareDenyNone);
    std::string content(host.size(), '\0');
    EXPECT_EQ(in.Read(content.data(), static_cast<int64_t>(content.size())),
              static_cast<int64_t>(content.size()));
    EXPECT_EQ(content, host);
    EXPECT_EQ(rec.Name.find_first_of(u"\\:*?\"<>|/"), std::u16string::npos);
  }
  EXPECT_EQ(seen, names);
  // Searching for the engine name of one finds exactly it.
  ASSERT_TRUE(search.First(dir.Engine(HostNameToEngine("q?:*")), 0, rec));
  EXPECT_EQ(EngineNameToHost(rec.Name), "q?:*");
  EXPECT_FALSE(search.Next(rec));
}

}  // namespace
}  // namespace platform
