/*
 * Finds the user's music, video, picture, document and desktop folders. SpecialFolder picks a
 * table row by kind, asks NamedByDesktop for the folder set in user-dirs.dirs, and otherwise joins
 * the home folder with a fixed name. An empty string means that no folder is known; whether a
 * returned folder exists is not checked.
 */
#include "platform/special_folders.h"

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// The folder user-dirs.dirs names for key ("XDG_MUSIC_DIR"); empty when it names none.
std::string NamedByDesktop(const std::string& key) {
  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder =
      config != nullptr && config[0] == '/' ? std::string(config) : Home() + "/.config";
  std::ifstream file(folder + "/user-dirs.dirs");
  std::string value;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(key + "=")) continue;
    // A later line for the same key replaces an earlier one.
    value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // With HOME=/home/me, "$HOME/Music" becomes "/home/me/Music"; 5 is the length of "$HOME".
    if (value.starts_with("$HOME")) value = Home() + value.substr(5);
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  // A value that is not an absolute path counts as none.
  return value.starts_with("/") ? value : std::string();
}

}  // namespace

std::string SpecialFolder(TSpecialFolder kind) {
  struct TPlace {
    const char* key;       // in user-dirs.dirs
    const char* fallback;  // in the home folder
  };
  // In the order of TSpecialFolder; no Unix desktop keeps favourites in a folder.
  static constexpr TPlace kPlaces[] = {{"XDG_MUSIC_DIR", "Music"},
                                       {"XDG_VIDEOS_DIR", "Videos"},
                                       {"XDG_PICTURES_DIR", "Pictures"},
                                       {"XDG_DOCUMENTS_DIR", "Documents"},
                                       {nullptr, nullptr},
                                       {"XDG_DESKTOP_DIR", "Desktop"}};
  const TPlace& place = kPlaces[static_cast<int>(kind)];
  if (place.key == nullptr) return {};
  const std::string named = NamedByDesktop(place.key);
  if (!named.empty()) return named;
  const std::string home = Home();
  return home.empty() ? std::string() : home + "/" + place.fallback;
}

}  // namespace platform
