// What the leave-out tests share: a valid cache tag's text and a test folder in the engine's
// form, as the backup's folder list holds it.
#pragma once

#include <string>

#include "platform/file_facts.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace jobs::testing_leave_out {

inline const std::string kTag = std::string(platform::kCacheTagSignature) + "\n# a cache\n";

inline std::u16string Folder(const testing_support::TempDir& dir, const std::string& rel) {
  return platform::HostToEnginePath(dir.Host(rel) + "/");
}

}  // namespace jobs::testing_leave_out
