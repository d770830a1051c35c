#include "platform/temp_files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "temp_dir.h"

namespace platform {
namespace {

// Sets $TMPDIR for one scope.
class TTmpDirEnv {
 public:
  explicit TTmpDirEnv(const std::string& value) {
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TTmpDirEnv() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(TempFiles, MadeEmptyInTheGivenFolderWithThePrefix) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::u16string a = MakeTempFileName(dir.Engine(), u"FC");
  const std::u16string b = MakeTempFileName(dir.Engine() + u"\\", u"FC");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const std::u16string& name : {a, b}) {
    EXPECT_EQ(name.rfind(dir.Engine() + u"\\FC", 0), 0u);
    EXPECT_EQ(name.size(), dir.Engine().size() + 1 + 2 + 6);
    struct stat st;
    ASSERT_EQ(stat(HostPathOf(name)->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST(TempFiles, EmptyFolderMeansTmpdir) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TTmpDirEnv env(dir.Host());
  const std::u16string name = MakeTempFileName(u"", u"FC");
  EXPECT_EQ(name.rfind(dir.Engine() + u"\\FC", 0), 0u);
  EXPECT_TRUE(FileExists(name));
}

TEST(TempFiles, FailuresGiveAnEmptyName) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  EXPECT_EQ(MakeTempFileName(dir.Engine(u"missing"), u"FC"), u"");
  EXPECT_EQ(MakeTempFileName(u"D:\\", u"FC"), u"");
}

}  // namespace
}  // namespace platform
