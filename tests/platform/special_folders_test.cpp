// The wizard's predefined folders on a Unix desktop: named by user-dirs.dirs, else the usual
// folders in the home folder.
#include "platform/special_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace {

using platform::SpecialFolder;
using platform::TSpecialFolder;

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SpecialFolders, UserDirsNameThemElseTheHomeFolderHoldsThem) {
  testing_support::TempDir dir;
  const TScopedEnv home("HOME", dir.Host("home"));
  const TScopedEnv config("XDG_CONFIG_HOME", dir.Host("config"));
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Music), dir.Host("home/Music"));
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Videos), dir.Host("home/Videos"));
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Favorites), "");

  std::filesystem::create_directories(dir.Host("config"));
  testing_support::WriteFileText(dir.Host("config/user-dirs.dirs"),
                                 "# written by xdg-user-dirs-update\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                 "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                 "XDG_MUSIC_DIR=\"music\"\n");
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Desktop), dir.Host("home/Bureau"));
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Documents), "/srv/docs");
  // A relative value names nothing; the folder a desktop makes is used.
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Music), dir.Host("home/Music"));
  EXPECT_EQ(SpecialFolder(TSpecialFolder::Pictures), dir.Host("home/Pictures"));
}

}  // namespace
