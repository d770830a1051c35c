// An archive of one or more entries from src/ (three 200 000-byte files), committed through
// a temporary folder of its own; and the same with a.bin added, for failing transactions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/streams.h"
#include "tests/engine/component/archive_test_util.h"

namespace engine::test {

using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

class CommitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp.Host("src"));
    std::filesystem::create_directories(tmp.Host("temp"));
    for (const char* n : {"a.bin", "b.bin", "c.bin"})
      WriteFileBytes(tmp.Host(std::string("src/") + n), MakeData(200000, n[0], false));
    arc.FileName = EnginePath(archive);
    arc.TempDir = EnginePath(tmp.Host("temp"));
    arc.SetCompressionLevel(TZACompressionLevel::clFastest);
    OpenForReadingAlongside(arc);
    arc.BaseDir = EnginePath(tmp.Host("src"));
  }
  void Add(const std::string& name) {
    arc.AddMatching(EnginePath(tmp.Host("src/" + name)), 63, u"");
  }
  std::vector<uint8_t> Bytes() { return ReadFileBytes(archive); }
  size_t TempFiles() {
    size_t n = 0;
    for (auto& p : std::filesystem::directory_iterator(tmp.Host("temp"))) n += p.exists();
    return n;
  }

  TempDir tmp;
  std::string archive = tmp.Host("t.zip");
  TZipArchiver arc;
};

// A failing transaction on an archive with one entry must leave the file as it was.
class FailureFixture : public CommitFixture {
 protected:
  void SetUp() override {
    CommitFixture::SetUp();
    Add("a.bin");
    before = Bytes();
  }
  std::unique_ptr<platform::TFileStream> Lock(const std::string& name) {
    return std::make_unique<platform::TFileStream>(
        EnginePath(tmp.Host("src/" + name)), platform::fmOpenRead | platform::fmShareExclusive);
  }
  std::vector<uint8_t> before;
};

}  // namespace engine::test
