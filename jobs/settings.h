// The program's two settings, kept in the user's configuration file
// ($XDG_CONFIG_HOME/stashwick/stashwick.conf, else ~/.config/...), created with owner-only
// permissions on first use. The password is never logged or shown.
#pragma once

#include <string>

namespace jobs {

struct TSettings {
  std::string RestorePassword =
      "ZXCVbbn71mhp;:k";  // the restore job's answer to a password request
  std::string WebSiteAddress = "https://www.example.com/stashwick/";
};

// Reads the settings, writing the defaults to a new file (mode 0600) when none exists.
// A missing or unreadable file yields the defaults.
TSettings LoadSettings();
// The configuration file's path.
std::string SettingsPath();

}  // namespace jobs
