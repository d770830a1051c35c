// The settings file's thread count: what is read, what is refused, and that it survives a
// save and a load.
#include "jobs/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace jobs {
namespace {

TEST(Settings, ThreadCountsAreWholeNumbersUpTo1024) {
  const struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"0", 0},          {"1", 1},        {"16", 16},      {"1024", 1024},
               {"", std::nullopt}, {"-1", std::nullopt}, {"1025", std::nullopt},
               {"2x", std::nullopt}, {" 2", std::nullopt}, {"99999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseThreads(c.text), c.value) << "'" << c.text << "'";
}

TEST(Settings, ThreadsDefaultToEveryCoreAndSurviveASave) {
  testing_support::TempDir dir;
  const char* old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.Host().c_str(), 1);
  EXPECT_EQ(LoadSettings().Threads, 0);
  TSettings settings;
  settings.Threads = 3;
  ASSERT_TRUE(SaveSettings(settings));
  EXPECT_EQ(LoadSettings().Threads, 3);
  // A line whose value is not a count is passed over.
  std::ofstream(SettingsPath(), std::ios::app) << "Threads=lots\n";
  EXPECT_EQ(LoadSettings().Threads, 3);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace jobs
