// The program's settings, kept in the user's configuration file
// ($XDG_CONFIG_HOME/stashwick/stashwick.conf, else ~/.config/...), created with owner-only
// permissions on first use: the restore password, the maker's web site (none by default: the
// help page shipped with the program is shown instead) and the backup wizard's last choices.
// The password is never logged or shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jobs {

struct TSettings {
  std::string RestorePassword =
      "ZXCVbbn71mhp;:k";       // the restore job's answer to a password request
  std::string WebSiteAddress;  // empty, or a placeholder address: no site, use the help page
  // The backup wizard's last choices (host paths), offered again next time.
  std::vector<std::string> LastFolders;
  bool LastSmallMode = false;
  // Whether "Keep earlier versions" was ticked for a new destination.
  bool LastHistory = false;
  std::string LastDestination;
  // Which of the wizard's usual folders (by their fixed index) were ticked.
  std::vector<bool> LastPredefined;
  // The window's place and size when it was last closed: x, y, width, height; empty before.
  std::vector<int> WindowGeometry;
  // The wizard's last leave-out choices: patterns as typed, caches, other file systems, and
  // files larger than this many MiB (0: no limit). Never a password.
  std::vector<std::string> LastLeaveOut;
  bool LastLeaveOutCaches = false;
  bool LastLeaveOutOtherFileSystems = false;
  int LastLeaveOutLargerThanMiB = 0;
  // Threads the backup and restore may use: 0 every core, 1 one thread (as before).
  int Threads = 0;
  // Days without a backup after which a scheduled backup's failures say so.
  int OverdueDays = 7;
  // Days the files a restore replaced are kept in its holding folder; a later restore
  // removes older ones.
  int KeepReplacedDays = 14;
};

// Reads the settings, writing the defaults to a new file (mode 0600) when none exists.
// A missing or unreadable file yields the defaults.
TSettings LoadSettings();
// Writes every setting to the file, replacing it only once the new one is whole (temporary
// file beside it, then rename); false when it could not be written.
bool SaveSettings(const TSettings& settings);
// A thread count as the settings file and the command line spell it: a whole number from 0
// (every core) to 1024; nothing for anything else.
std::optional<int> ParseThreads(const std::string& text);
// The configuration file's path.
std::string SettingsPath();
// The web site to open, or empty when the setting names none (empty, or an address of the
// example domains reserved for documentation).
std::string RealWebSite(const TSettings& settings);

}  // namespace jobs
