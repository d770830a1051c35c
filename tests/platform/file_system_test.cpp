#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/host_paths.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace platform {
namespace {

// Runs a test body in a known current directory and puts the old one back.
class TCurrentDirGuard {
 public:
  explicit TCurrentDirGuard(const std::string& dir) {
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = '\0';
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~TCurrentDirGuard() {
    if (old_[0] != '\0' && chdir(old_) != 0) old_[0] = '\0';
  }
  bool Ok() const { return ok_; }

 private:
  char old_[4096];
  bool ok_ = false;
};

void Touch(const std::string& host, mode_t mode = 0644) {
  const int fd = open(host.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << host;
  close(fd);
  ASSERT_EQ(chmod(host.c_str(), mode), 0);
}

TEST(ExpandPath, TableOfCases) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(mkdir(dir.Host("sub").c_str(), 0755), 0);
  TCurrentDirGuard cwd(dir.Host("sub"));
  ASSERT_TRUE(cwd.Ok());
  const std::u16string cur = dir.Engine(u"sub");  // C:\tmp\...\sub
  const std::u16string parent = dir.Engine();
  ASSERT_EQ(CurrentDir(), cur);

  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\a\\b.txt", u"C:\\a\\b.txt"},
      {u"c:\\a\\b.txt", u"c:\\a\\b.txt"},
      {u"C:/a/b/", u"C:\\a\\b\\"},
      {u"C:\\a\\\\b\\\\\\c", u"C:\\a\\b\\c"},
      {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
      {u"C:\\a\\b\\..\\", u"C:\\a\\"},
      {u"C:\\a\\..", u"C:\\"},
      {u"C:\\..\\..\\x", u"C:\\x"},
      {u"C:\\a\\.", u"C:\\a"},
      {u"C:\\", u"C:\\"},
      {u"C:\\a\\...\\b", u"C:\\a\\...\\b"},
      {u"f.txt", cur + u"\\f.txt"},
      {u".\\f.txt", cur + u"\\f.txt"},
      {u"..\\f.txt", parent + u"\\f.txt"},
      {u"x/y/", cur + u"\\x\\y\\"},
      {u".", cur},
      {u"..", parent},
      {u"\\rooted\\f", u"C:\\rooted\\f"},
      {u"/rooted", u"C:\\rooted"},
      {u"C:", cur},
      {u"c:f.txt", cur + u"\\f.txt"},
      {u"D:", u"D:\\"},
      {u"D:x\\y", u"D:\\x\\y"},
      {u"d:\\x\\..\\y", u"d:\\y"},
      {u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\b"},
      {u"\\\\server\\share\\..\\..\\b", u"\\\\server\\share\\b"},
      {u"//server/share/dir/", u"\\\\server\\share\\dir\\"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(in));
    EXPECT_EQ(ExpandPath(in), out);
  }
}

TEST(CurrentDirectory, FollowsSetCurrentDir) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TCurrentDirGuard cwd("/");
  EXPECT_EQ(CurrentDir(), u"C:\\");
  ASSERT_TRUE(SetCurrentDir(dir.Engine()));
  EXPECT_EQ(CurrentDir(), dir.Engine());
  EXPECT_FALSE(SetCurrentDir(u"D:\\"));
  EXPECT_FALSE(SetCurrentDir(dir.Engine(u"missing")));
  EXPECT_EQ(CurrentDir(), dir.Engine());
}

TEST(FileSystem, AttributesOfRealFiles) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  Touch(dir.Host("plain.txt"));
  Touch(dir.Host(".dotfile"));
  Touch(dir.Host("locked.txt"), 0444);
  Touch(dir.Host("group-writable.txt"), 0464);
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.Host(".hiddendir").c_str(), 0555), 0);
  ASSERT_EQ(symlink("plain.txt", dir.Host("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.Host("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Host("pipe").c_str(), 0644), 0);

  const std::pair<std::u16string, int32_t> cases[] = {
      {u"plain.txt", kAttrArchive},
      {u".dotfile", kAttrArchive | kAttrHidden},
      {u"locked.txt", kAttrArchive | kAttrReadOnly},
      {u"group-writable.txt", kAttrArchive},
      {u"folder", kAttrDirectory},
      {u"folder\\", kAttrDirectory},
      {u".hiddendir", kAttrDirectory | kAttrHidden | kAttrReadOnly},
      {u"link", kAttrArchive},
      {u"pipe", kAttrSystem},
      {u"dangling", -1},
      {u"missing", -1},
  };
  for (const auto& [name, attr] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_EQ(GetFileAttr(dir.Engine(name)), attr);
    EXPECT_EQ(FileExists(dir.Engine(name)), attr != -1 && !(attr & kAttrDirectory));
    EXPECT_EQ(DirectoryExists(dir.Engine(name)), attr != -1 && (attr & kAttrDirectory) != 0);
  }
  EXPECT_EQ(GetFileAttr(u"C:\\"), kAttrDirectory);
  EXPECT_EQ(GetFileAttr(u"D:\\"), -1);
  EXPECT_FALSE(DirectoryExists(u"\\\\server\\share\\"));
}

TEST(FileSystem, SetFileAttrTogglesWriteBitsOnly) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  Touch(dir.Host("f"), 0664);
  const std::u16string f = dir.Engine(u"f");
  struct stat st;

  ASSERT_TRUE(SetFileAttr(f, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive));
  ASSERT_EQ(stat(dir.Host("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(GetFileAttr(f), kAttrArchive | kAttrReadOnly);  // hidden and system ignored

  ASSERT_TRUE(SetFileAttr(f, kAttrArchive));
  ASSERT_EQ(stat(dir.Host("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // the owner's write bit comes back

  ASSERT_EQ(chmod(dir.Host("f").c_str(), 0666), 0);
  ASSERT_TRUE(SetFileAttr(f, 0));
  ASSERT_EQ(stat(dir.Host("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);  // already writable: untouched

  EXPECT_FALSE(SetFileAttr(dir.Engine(u"missing"), 0));
}

TEST(FileSystem, CreateRenameDeleteRemove) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::u16string sub = dir.Engine(u"a\uF03Ab");  // host name "a:b"
  ASSERT_TRUE(CreateDir(sub));
  EXPECT_FALSE(CreateDir(sub));
  struct stat st;
  EXPECT_EQ(stat(dir.Host("a:b").c_str(), &st), 0);

  Touch(dir.Host("a:b/one"));
  Touch(dir.Host("a:b/two"));
  EXPECT_FALSE(RenameFileAt(sub + u"\\one", sub + u"\\two"));  // never replaces
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(RenameFileAt(sub + u"\\one", sub + u"/three"));
  EXPECT_FALSE(FileExists(sub + u"\\one"));
  EXPECT_TRUE(FileExists(sub + u"\\three"));

  EXPECT_FALSE(RemoveDir(sub));     // not empty
  EXPECT_FALSE(DeleteFileAt(sub));  // a folder is not a file
  EXPECT_TRUE(DeleteFileAt(sub + u"\\two"));
  EXPECT_FALSE(DeleteFileAt(sub + u"\\two"));
  EXPECT_FALSE(LastErrorText().empty());
  EXPECT_TRUE(DeleteFileAt(sub + u"\\three"));
  EXPECT_TRUE(RemoveDir(sub));
  EXPECT_FALSE(DirectoryExists(sub));
  EXPECT_FALSE(CreateDir(u"E:\\x"));
}

TEST(FileSystem, DrivesAndFreeSpace) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::pair<std::u16string, TDriveType> drives[] = {
      {u"C:", TDriveType::Fixed},     {u"c:", TDriveType::Fixed},
      {u"C:\\", TDriveType::Fixed},   {u"A:", TDriveType::NoRootDir},
      {u"D:", TDriveType::NoRootDir}, {u"\\\\server\\share", TDriveType::NoRootDir},
  };
  for (const auto& [drive, type] : drives) {
    SCOPED_TRACE(Utf16ToUtf8(drive));
    EXPECT_EQ(DriveType(drive), type);
  }
  EXPECT_GT(FreeSpace(dir.Engine()), 0);
  EXPECT_GT(FreeSpace(dir.Engine(u"not\\yet\\there.zip")), 0);
  EXPECT_EQ(FreeSpace(u"D:\\"), -1);
}

TEST(FileSystem, LastErrorTextIsTheSystemText) {
  errno = ENOENT;
  EXPECT_EQ(LastErrorText(), u"No such file or directory");
}

}  // namespace
}  // namespace platform
