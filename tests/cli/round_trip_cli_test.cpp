// A round trip through stashwick-cli on the host it was built for: a tree with non-ASCII
// names, empty folders, a read-only and a hidden file is backed up in both modes, tested,
// restored to another folder and in place, and comes back the same; the peer tools, where
// installed, accept the archive.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/sample_tree.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kCli = STASHWICK_CLI;

TEST(CliRoundTrip, BothModesRestoreTheTreeToAnotherFolderAndInPlace) {
  TempDir dir;
  const std::string data = dir.Host("data");
  sample_tree::Make(data);
  const auto original = sample_tree::Snapshot(data);
  ASSERT_EQ(original.size(), 8u);  // four folders, four files

  for (const std::string mode : {"fast", "small"}) {
    SCOPED_TRACE(mode);
    const std::string archive = dir.Host(mode + ".swk");
    std::vector<std::string> backup = {kCli, "backup", "-q", "-o", archive, data};
    if (mode == "small") backup.push_back("--small");
    auto r = testing_support::Run(backup);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    r = testing_support::Run({kCli, "test", "-q", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    testing_support::ExpectPeersAccept(archive);

    const std::string to = dir.Host("out-" + mode);
    r = testing_support::Run({kCli, "restore", "-q", archive, "--to", to});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(sample_tree::Snapshot(testing_support::RestoredBelow(to, data)), original);

    // In place: a file changed, one removed, an empty folder removed.
    testing_support::WriteFileText(data + "/" + sample_tree::kPlainFile, "changed");
    fs::remove(testing_support::HostPath(data + "/" + sample_tree::kUnicodeFile));
    fs::remove(testing_support::HostPath(data + "/" + sample_tree::kEmptyFolder));
    r = testing_support::Run({kCli, "restore", "-q", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    auto now = sample_tree::Snapshot(data);
    // The files replaced wait for an undo in a folder of their own, which the next mode's
    // backup must not take along.
    std::erase_if(now, [](const auto& item) {
      return item.first.find(".stashwick-replaced") != std::string::npos;
    });
    EXPECT_EQ(now, original);
    for (const auto& e : fs::directory_iterator(testing_support::HostPath(data))) {
      if (e.path().filename() == ".stashwick-replaced") {
        for (const auto& inner : fs::recursive_directory_iterator(e.path())) {
          fs::permissions(inner.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        fs::remove_all(e.path());
      }
    }
  }
}

}  // namespace
