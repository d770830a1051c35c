// Helpers of the jobs' safety tests: data/ to back up, requests, partial files left behind,
// scripted answers to the jobs' questions.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/backup_job.h"
#include "jobs/partial_archive.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs::safety {

namespace fs = std::filesystem;
using testing_support::TempDir;

inline std::u16string Folder(const TempDir& dir, const std::string& rel) {
  return platform::HostToEnginePath(dir.Host(rel) + "/");
}

inline std::string Joined(const std::vector<std::u16string>& lines) {
  std::string text;
  for (const auto& l : lines) text += platform::Utf16ToUtf8(l) + "\n";
  return text;
}

// Files of the folder whose names mark them as a run's partial archive.
inline std::vector<std::string> PartialFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (IsPartialArchiveName(e.path().filename().string())) found.push_back(e.path().string());
  }
  return found;
}

// Answers every box with one scripted answer and records the questions.
class TScriptedPrompts : public platform::IPrompts {
 public:
  explicit TScriptedPrompts(platform::TMsgResult answer) : answer_(answer) {}
  platform::TMsgResult MessageBox(const std::u16string& text, platform::TMsgButtons) override {
    std::lock_guard lock(mutex_);
    Asked.push_back(text);
    return answer_;
  }
  bool InputBox(const std::u16string&, const std::u16string&, std::string&) override {
    return false;
  }
  std::vector<std::u16string> Asked;

 private:
  std::mutex mutex_;
  platform::TMsgResult answer_;
};

struct TPromptsGuard {
  explicit TPromptsGuard(std::shared_ptr<platform::IPrompts> p) { platform::SetPrompts(p); }
  ~TPromptsGuard() { platform::SetPrompts(nullptr); }
};

// data/ with a few files, one of several MiB so a job is still writing when cancelled.
inline void MakeData(const TempDir& dir, uint32_t seed) {
  fs::create_directories(dir.Host("data/sub"));
  testing_support::WriteFileBytes(dir.Host("data/a.txt"), testing_support::MakeData(1000, seed));
  testing_support::WriteFileBytes(dir.Host("data/sub/b.bin"),
                                  testing_support::MakeData(4 * 1048576, seed + 1));
  testing_support::WriteFileBytes(dir.Host("data/sub/c.txt"), testing_support::MakeData(10, seed));
}

inline TBackupRequest Request(const TempDir& dir, const std::string& archive) {
  TBackupRequest request;
  request.Folders = {Folder(dir, "data")};
  request.ArchivePath = dir.Engine(archive);
  return request;
}

}  // namespace jobs::safety
