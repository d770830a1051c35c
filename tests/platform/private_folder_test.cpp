// A child program fed on its standard input with a trimmed environment, and the private
// scratch folder that goes with everything in it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/private_folder.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(RunProgramWith, FeedsTheInputAndTrimsTheEnvironment) {
  setenv("SWK_TEST_SECRET", "inherited", 1);
  setenv("SWK_TEST_KEPT", "kept", 1);
  TRunOptions options;
  options.Input = "line one\n";
  options.Unset = {"SWK_TEST_SECRET"};
  options.Set = {"SWK_TEST_NEW=new", "SWK_TEST_KEPT=replaced"};
  std::string output;
  const int status = RunProgramWith(
      {"sh", "-c",
       "read -r l; echo \"[$l] [${SWK_TEST_SECRET-unset}] [$SWK_TEST_NEW] [$SWK_TEST_KEPT]\"; "
       "exit 3"},
      options, &output);
  unsetenv("SWK_TEST_SECRET");
  unsetenv("SWK_TEST_KEPT");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(output, "[line one] [unset] [new] [replaced]\n");
  // A child that never reads a large input ends the feeding, not us.
  options.Input.assign(1 << 20, 'x');
  EXPECT_EQ(RunProgramWith({"true"}, options), 0);
}

TEST(PrivateFolder, IsItsOwnersAloneAndGoesWithEverythingInIt) {
  testing_support::TempDir dir;
  setenv("TMPDIR", dir.Host().c_str(), 1);
  std::string path;
  {
    TPrivateFolder folder("swk-private-");
    path = folder.Path();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(path.rfind(dir.Host() + "/swk-private-", 0), 0u);
    fs::create_directories(path + "/a/b");
    testing_support::WriteFileText(path + "/a/b/f", "x");
    fs::create_symlink(dir.Host(), path + "/a/link-out");
    chmod((path + "/a/b").c_str(), 0500);
    chmod((path + "/a").c_str(), 0500);
  }
  unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(dir.Host()));  // a link inside was not followed
}

}  // namespace
}  // namespace platform
