// A full disk in the middle of an entry (a file size limit in a child process) rolls the
// commit back: Linux only, as it needs fork and setrlimit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/component/commit_fixture.h"

namespace engine {
namespace {

using namespace engine::test;

TEST_F(FailureFixture, FullDiskMidEntryRollsBackWithoutAnException) {
  WriteFileBytes(tmp.Host("src/big.bin"), MakeData(3 * 1048576, 5, false));
  arc.CloseStore();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file size limit makes writes past it fail with EFBIG instead of killing us.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = before.size() + 1048576;
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = 0;
    try {
      TZipArchiver inner;
      inner.FileName = EnginePath(archive);
      inner.TempDir = EnginePath(tmp.Host("temp"));
      inner.SetCompressionLevel(TZACompressionLevel::clNone);
      inner.OpenStore();
      inner.BaseDir = EnginePath(tmp.Host("src"));
      inner.AddMatching(u"big.bin", 63, u"");
      inner.CloseStore();
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an exception left the add";
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
}  // namespace engine
