// A commit with workers packing the sources ahead writes the same archive, byte for byte, as
// one thread, and raises the same events in the same order: stored and deflated, empty, tiny
// and many small files, files beyond what is held in memory, a source that cannot be opened;
// a cancel leaves nothing behind.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/crypto/sha256.h"
#include "platform/streams.h"
#include "tests/engine/component/archive_test_util.h"

namespace engine {
namespace {

using namespace engine::test;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// One backup of tree as the backup job makes it, with the events written down as text.
struct TRun {
  std::vector<uint8_t> Bytes;
  std::vector<std::string> Events;
};

class ParallelCommit : public ::testing::TestWithParam<TZACompressionLevel> {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // No folders: a folder entry takes the time of the backup, which two runs need not share.
    fs::create_directories(tmp.Host("tree"));
    fs::create_directories(tmp.Host("temp"));
    WriteFileBytes(tmp.Host("tree/empty"), {});
    WriteFileBytes(tmp.Host("tree/tiny"), MakeData(3, 1, true));
    for (int i = 0; i < 40; ++i)
      WriteFileBytes(tmp.Host("tree/small" + std::to_string(i)),
                     MakeData(static_cast<size_t>(97 * i * i + 11), i, i % 3 != 0));
    // Just past one chunk, several chunks, and past what is held in memory.
    WriteFileBytes(tmp.Host("tree/chunk"), MakeData(524289, 7, true));
    WriteFileBytes(tmp.Host("tree/chunks"), MakeData(3 * 1048576 + 5, 8, false));
    WriteFileBytes(tmp.Host("tree/large"), MakeData(20 << 20, 9, true));
    WriteFileBytes(tmp.Host("tree/z last"), MakeData(1000, 10, true));
  }

  void Watch(TZipArchiver& arc, std::vector<std::string>& events) {
    arc.OnFileProgress = [&events](TZABaseArchiver&, const std::u16string& name, double progress,
                                   TZAProcessOperation, TZAProgressPhase phase, bool&) {
      events.push_back("file " + std::string(name.begin(), name.end()) + " " +
                       std::to_string(progress) + " " + std::to_string(static_cast<int>(phase)));
    };
    arc.OnOverallProgress = [&events](TZABaseArchiver&, double progress, TZAProcessOperation,
                                      TZAProgressPhase phase, bool&) {
      events.push_back("all " + std::to_string(progress) + " " +
                       std::to_string(static_cast<int>(phase)));
    };
    arc.OnDataDigest = [&events](TZABaseArchiver&, const std::u16string& stored,
                                 const std::u16string&, const TSha256Digest& digest) {
      events.push_back("digest " + std::string(stored.begin(), stored.end()) + "|" +
                       HexOf(digest));
    };
    arc.OnProcessFileFailure = [&events](TZABaseArchiver&, const std::u16string& name,
                                         TZAProcessOperation, int32_t native, int32_t,
                                         const std::u16string&, TZAAction& action) {
      events.push_back("failed " + std::string(name.begin(), name.end()) + " " +
                       std::to_string(native));
      action = TZAAction::fxaIgnore;
    };
  }

  TRun Backup(int32_t threads, const std::string& name) {
    TRun run;
    const std::string archive = tmp.Host(name);
    {
      TZipArchiver arc;
      UseBackupSettings(arc, GetParam());
      arc.Options.Threads = threads;
      arc.Options.DigestData = true;
      arc.TempDir = EnginePath(tmp.Host("temp"));
      Watch(arc, run.Events);
      AddFolder(arc, archive, tmp.Host("tree"));
      arc.CloseStore();
    }
    run.Bytes = ReadFileBytes(archive);
    return run;
  }

  size_t TempFiles() {
    size_t n = 0;
    for (auto& p : std::filesystem::directory_iterator(tmp.Host("temp"))) n += p.exists();
    return n;
  }

  TempDir tmp;
};

TEST_P(ParallelCommit, ArchiveAndEventsAreThoseOfOneThread) {
  const TRun one = Backup(1, "one.zip");
  const TRun many = Backup(4, "many.zip");
  ASSERT_TRUE(ParseZip(one.Bytes).ok);
  EXPECT_EQ(ParseZip(one.Bytes).entries.size(), 46u);
  EXPECT_TRUE(many.Bytes == one.Bytes) << "the archives differ";
  EXPECT_EQ(many.Events, one.Events);
  EXPECT_EQ(TempFiles(), 0u);
  ExpectToolsAccept(tmp.Host("many.zip"));
  // Each file's digest once, as sha256sum gives it.
  size_t digests = 0;
  for (const std::string& event : one.Events) {
    if (event.rfind("digest ", 0) != 0) continue;
    ++digests;
    const size_t hex = event.rfind('|');
    const size_t name = event.rfind('/', hex);
    const std::string path = tmp.Host("tree/" + event.substr(name + 1, hex - name - 1));
    const std::vector<uint8_t> data = ReadFileBytes(path);
    // Through the crypto backend alone (the system's library, checked against the standard
    // vectors by the crypto tests), not the packing path under test.
    TSha256 sha;
    sha.Update(data.data(), data.size());
    const TSha256Digest expected = sha.Final();
    EXPECT_EQ(event.substr(hex + 1), HexOf(expected)) << path;
  }
  EXPECT_EQ(digests, 46u);
}

TEST_P(ParallelCommit, ASourceThatCannotBeOpenedFailsAsWithOneThread) {
  // Held exclusively by another open of ours, as a program writing the file would hold it.
  const platform::TFileStream lock(EnginePath(tmp.Host("tree/small5")),
                                   platform::fmOpenRead | platform::fmShareExclusive);
  const TRun one = Backup(1, "one.zip");
  const TRun many = Backup(4, "many.zip");
  EXPECT_TRUE(many.Bytes == one.Bytes) << "the archives differ";
  EXPECT_EQ(many.Events, one.Events);
  EXPECT_EQ(ParseZip(many.Bytes).entries.size(), 45u);
}

TEST_P(ParallelCommit, CancelStopsTheWorkersAndLeavesNothingBehind) {
  const std::string archive = tmp.Host("cancelled.zip");
  int files = 0;
  {
    TZipArchiver arc;
    UseBackupSettings(arc, GetParam());
    arc.Options.Threads = 4;
    arc.TempDir = EnginePath(tmp.Host("temp"));
    arc.OnFileProgress = [&files](TZABaseArchiver&, const std::u16string&, double,
                                  TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
      if (phase == TZAProgressPhase::ppStart && ++files == 6) cancel = true;
    };
    AddFolder(arc, archive, tmp.Host("tree"));
    arc.CloseStore();
  }
  EXPECT_EQ(files, 6);
  EXPECT_EQ(ParseZip(ReadFileBytes(archive)).entries.size(), 0u);
  EXPECT_EQ(TempFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, ParallelCommit,
                         ::testing::Values(TZACompressionLevel::clNone,
                                           TZACompressionLevel::clFastest),
                         [](const auto& info) {
                           return info.param == TZACompressionLevel::clNone ? "Stored"
                                                                            : "Deflated";
                         });

}  // namespace
}  // namespace engine
