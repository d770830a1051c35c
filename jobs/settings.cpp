/*
 * Keeps the settings as a text file of key=value lines, with one function writing the whole text
 * and one loop reading it back. Loading starts from the defaults in TSettings and overwrites them
 * line by line, so a key that is absent keeps its default. Both the first-use file and every later
 * save get their text from the same writer. A new setting therefore needs a key, a line in the
 * writer and a branch in the reader.
 */
#include "jobs/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jobs/field_escape.h"
#include "platform/user_files.h"
#include "platform/utf8_paths.h"

namespace jobs {

namespace {

constexpr char kPasswordKey[] = "RestorePassword";
constexpr char kAddressKey[] = "WebSiteAddress";
constexpr char kFolderKey[] = "LastFolder";  // one line per folder, in list order
constexpr char kSmallKey[] = "LastSmallMode";
constexpr char kHistoryKey[] = "LastHistory";
constexpr char kDestinationKey[] = "LastDestination";
constexpr char kThreadsKey[] = "Threads";
constexpr char kOverdueKey[] = "OverdueDays";
constexpr char kKeepReplacedKey[] = "KeepReplacedDays";
constexpr char kPredefinedKey[] = "LastPredefined";  // one 0 or 1 per usual folder, in order
constexpr char kWindowKey[] = "WindowGeometry";      // x,y,width,height
constexpr char kLeaveOutKey[] = "LastLeaveOut";      // one line per pattern, in list order
constexpr char kCachesKey[] = "LastLeaveOutCaches";
constexpr char kOtherFileSystemsKey[] = "LastLeaveOutOtherFileSystems";
constexpr char kLargerThanKey[] = "LastLeaveOutLargerThanMiB";

// Builds the complete file, not a change to the old one: lines with unknown keys and comments
// added by hand are gone after the next save.
std::string Text(const TSettings& settings) {
  std::ostringstream text;
  text << "# Stashwick settings\n"
       << kPasswordKey << "=" << settings.RestorePassword << "\n"
       << kAddressKey << "=" << settings.WebSiteAddress << "\n";
  for (const auto& folder : settings.LastFolders) {
    // A line break would split the entry; such a folder is not remembered.
    if (folder.find('\n') == std::string::npos) text << kFolderKey << "=" << folder << "\n";
  }
  text << kSmallKey << "=" << (settings.LastSmallMode ? 1 : 0) << "\n"
       << kHistoryKey << "=" << (settings.LastHistory ? 1 : 0) << "\n"
       << kDestinationKey << "="
       << (settings.LastDestination.find('\n') == std::string::npos ? settings.LastDestination
                                                                    : std::string())
       << "\n"
       << kThreadsKey << "=" << settings.Threads << "\n"
       << kOverdueKey << "=" << settings.OverdueDays << "\n"
       << kKeepReplacedKey << "=" << settings.KeepReplacedDays << "\n";
  text << kPredefinedKey << "=";
  // The position in the row is the folder's index, so {true, false, true} is written as "101" and
  // the order must stay fixed between versions of the list.
  for (bool ticked : settings.LastPredefined) text << (ticked ? '1' : '0');
  text << "\n";
  // Any other count means there is no usable geometry; the key is then left out and loads as
  // empty.
  if (settings.WindowGeometry.size() == 4) {
    const auto& g = settings.WindowGeometry;
    text << kWindowKey << "=" << g[0] << "," << g[1] << "," << g[2] << "," << g[3] << "\n";
  }
  for (const auto& pattern : settings.LastLeaveOut) {
    if (pattern.find('\n') == std::string::npos) text << kLeaveOutKey << "=" << pattern << "\n";
  }
  text << kCachesKey << "=" << (settings.LastLeaveOutCaches ? 1 : 0) << "\n"
       << kOtherFileSystemsKey << "=" << (settings.LastLeaveOutOtherFileSystems ? 1 : 0) << "\n"
       << kLargerThanKey << "=" << settings.LastLeaveOutLargerThanMiB << "\n";
  return text.str();
}

// Creates the file with owner-only permissions; an existing file is left alone.
void WriteDefaults(const std::string& path, const TSettings& defaults) {
  std::error_code ec;
  std::filesystem::create_directories(platform::FsPathOf(path).parent_path(), ec);
  platform::CreateTextFile(path, Text(defaults));
}

}  // namespace

// At most four digits are taken, so value cannot pass 9999 and the sum cannot overflow. "0016"
// gives 16 and "1024" is the largest accepted; "1025", "-1", "+4" and an empty text give nothing.
std::optional<int> ParseThreads(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 1024) return std::nullopt;
  return value;
}

std::string SettingsPath() {
  return platform::ConfigHome() + "/stashwick/stashwick.conf";
}

TSettings LoadSettings() {
  TSettings settings;
  const std::string path = SettingsPath();
  // Runs before the file is opened, so a first start reads back the defaults just written. If
  // nothing could be created, the stream fails to open, the loop does not run and the defaults are
  // returned.
  WriteDefaults(path, settings);
  std::ifstream in(platform::FsPathOf(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so a value may contain more of them: "LastFolder=/a=b" gives
    // the folder "/a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == kPasswordKey) {
      settings.RestorePassword = value;
    } else if (key == kAddressKey) {
      settings.WebSiteAddress = value;
    } else if (key == kFolderKey && !value.empty()) {
      // A repeated key adds one entry each time, which keeps the list in file order.
      settings.LastFolders.push_back(value);
    } else if (key == kSmallKey) {
      settings.LastSmallMode = value == "1";
    } else if (key == kHistoryKey) {
      settings.LastHistory = value == "1";
    } else if (key == kDestinationKey) {
      settings.LastDestination = value;
    } else if (key == kOverdueKey) {
      const long days = std::strtol(value.c_str(), nullptr, 10);
      // Text that is no number reads as 0, falls outside the range and so leaves the default in
      // place.
      if (days >= 1 && days <= 3650) settings.OverdueDays = static_cast<int>(days);
    } else if (key == kKeepReplacedKey) {
      int days = 0;
      if (ParseNumberField(value, days) && days >= 0 && days <= 3650)
        settings.KeepReplacedDays = days;
    } else if (key == kThreadsKey) {
      settings.Threads = ParseThreads(value).value_or(settings.Threads);
    } else if (key == kPredefinedKey) {
      // Cleared first, so a second line with this key replaces the row instead of lengthening it.
      settings.LastPredefined.clear();
      for (char c : value) settings.LastPredefined.push_back(c == '1');
    } else if (key == kWindowKey) {
      std::vector<int> g;
      std::istringstream in(value);
      for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        const long n = std::strtol(part.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so *end must be the closing zero; an
        // empty part would pass that test and is checked separately. "10,20,x,600" stops with two
        // numbers and is ignored, while "10,20,800,600" is taken.
        if (part.empty() || *end != 0 || n < -100000 || n > 100000) break;
        g.push_back(static_cast<int>(n));
      }
      if (g.size() == 4) settings.WindowGeometry = g;
    } else if (key == kLeaveOutKey && !value.empty()) {
      settings.LastLeaveOut.push_back(value);
    } else if (key == kCachesKey) {
      settings.LastLeaveOutCaches = value == "1";
    } else if (key == kOtherFileSystemsKey) {
      settings.LastLeaveOutOtherFileSystems = value == "1";
    } else if (key == kLargerThanKey) {
      const long mib = std::strtol(value.c_str(), nullptr, 10);
      // Pulled into range rather than refused, unlike the day counts: -5 becomes 0, which means no
      // limit, and 2000000 becomes 1048576.
      settings.LastLeaveOutLargerThanMiB = static_cast<int>(std::clamp(mib, 0L, 1048576L));
    }
  }
  return settings;
}

bool SaveSettings(const TSettings& settings) {
  const std::string path = SettingsPath();
  std::error_code ec;
  // The error code keeps this call from throwing; the result returned is that of the write that
  // follows.
  std::filesystem::create_directories(platform::FsPathOf(path).parent_path(), ec);
  return platform::ReplaceTextFile(path, Text(settings));
}

std::string RealWebSite(const TSettings& settings) {
  const std::string& address = settings.WebSiteAddress;
  // Addresses under the domains reserved for examples were placeholders of earlier versions.
  for (const char* placeholder : {"example.com", "example.org", "example.net"}) {
    const size_t at = address.find(placeholder);
    // The character before the match must be '.' or '/', so a longer domain that merely ends in
    // one of these names, with a letter in front, is still returned.
    if (at != std::string::npos && at > 0 && (address[at - 1] == '.' || address[at - 1] == '/')) {
      return {};
    }
  }
  return address;
}

}  // namespace jobs
