// A fresh folder under $TMPDIR (else /tmp) for one test, removed with its contents when the
// fixture ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/host_paths.h"

namespace platform::testing {

class TTempDir {
 public:
  TTempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !ec && host_.empty(); ++attempt) {
      const auto candidate = base / ("stashwick-platform-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, ec)) host_ = candidate.string();
    }
  }
  ~TTempDir() {
    std::error_code ec;
    if (!host_.empty()) std::filesystem::remove_all(host_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  bool Ok() const { return !host_.empty(); }
  // Host path of the folder, or of name inside it.
  const std::string& Host() const { return host_; }
  std::string Host(const std::string& name) const { return host_ + "/" + name; }
  // Engine path (C:\...) of the folder, or of an engine-form name inside it.
  std::u16string Engine() const { return HostToEnginePath(host_); }
  std::u16string Engine(const std::u16string& name) const { return Engine() + u"\\" + name; }

 private:
  std::string host_;
};

}  // namespace platform::testing
