// A fresh folder under $TMPDIR (else /tmp) for one test, removed with its contents when the
// fixture ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/host_paths.h"

namespace platform::testing {

class TTempDir {
 public:
  TTempDir() {
    const char* env = getenv("TMPDIR");
    std::string templ =
        std::string(env != nullptr && *env != '\0' ? env : "/tmp") + "/stashwick-platform-XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) host_ = templ;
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
