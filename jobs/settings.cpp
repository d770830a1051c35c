#include "jobs/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace jobs {

namespace {

constexpr char kPasswordKey[] = "RestorePassword";
constexpr char kAddressKey[] = "WebSiteAddress";

// Creates the file with owner-only permissions; an existing file is left alone.
void WriteDefaults(const std::string& path, const TSettings& defaults) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::ostringstream text;
  text << "# Stashwick settings\n"
       << kPasswordKey << "=" << defaults.RestorePassword << "\n"
       << kAddressKey << "=" << defaults.WebSiteAddress << "\n";
  const std::string bytes = text.str();
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) unlink(path.c_str());
}

}  // namespace

std::string SettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && *home ? home : "/tmp") + "/.config";
  }
  return base + "/stashwick/stashwick.conf";
}

TSettings LoadSettings() {
  TSettings settings;
  const std::string path = SettingsPath();
  WriteDefaults(path, settings);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == kPasswordKey) {
      settings.RestorePassword = value;
    } else if (key == kAddressKey && !value.empty()) {
      settings.WebSiteAddress = value;
    }
  }
  return settings;
}

}  // namespace jobs
