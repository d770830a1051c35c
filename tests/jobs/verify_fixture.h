// A backup of data/ (a.txt, sub/b.txt, c.txt) made by the backup job, verified on demand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/backup_job.h"
#include "jobs/verify/verify_job.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs::verify::test {

namespace fs = std::filesystem;
using testing_support::TempDir;

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

class VerifyBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("data/sub"));
    testing_support::WriteFileText(dir_.Host("data/a.txt"), "alpha-content-of-file-a\n");
    testing_support::WriteFileText(dir_.Host("data/sub/b.txt"), "bravo-content-of-file-b\n");
    testing_support::WriteFileText(dir_.Host("data/c.txt"), "charlie-content-of-file-c\n");
    Backup();
  }
  void Backup() {
    TBackupRequest request;
    request.Folders = {dir_.Engine("data/")};
    request.ArchivePath = dir_.Engine("b.swk");
    const TJobResult r = RunBackup(request);
    std::string skipped;
    for (const auto& s : r.Skipped) skipped += platform::Utf16ToUtf8(s) + "\n";
    ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage) << "\n" << skipped;
  }
  TVerifyReport Verify() {
    TVerifyRequest request;
    request.Dest = dir_.Engine("b.swk");
    return RunVerify(request);
  }
  TempDir dir_;
};

}  // namespace jobs::verify::test
