// The host part of the test helpers on Windows: temporary folders through the standard
// library; the peer tools are Linux programs, so every test that needs one is skipped.
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("swtest-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      host_ = fs::canonical(candidate).string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

std::u16string TempDir::Engine(const std::string& relative) const {
  return platform::HostToEnginePath(relative.empty() ? host_ : Host(relative));
}

CommandResult Run(const std::vector<std::string>&, const std::string&) {
  return CommandResult{};
}

std::optional<std::string> FindTool(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> Python() {
  return std::nullopt;
}

}  // namespace testing_support
