// The user's own folders for the program's files (configuration, state) and the small text
// files kept there: read whole, replaced whole (a temporary file, then a rename), or appended
// a line at a time. Host paths. Files and folders are created readable by the user alone.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string ConfigHome();
// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string StateHome();

// The file's bytes; nullopt when it cannot be read (errno tells why; ENOENT: there is none).
std::optional<std::string> ReadTextFile(const std::string& path);
// Puts text at path, its folders made (0700) when missing; the old file stays until the new
// one is complete and flushed. False when that failed (errno tells why).
bool ReplaceTextFile(const std::string& path, const std::string& text, unsigned mode = 0600);
// Makes a new file at path holding text, readable by its owner only and flushed; an existing
// file is left alone, and a file that could not be written whole is removed. False when that
// failed (errno tells why; EEXIST: there is one).
bool CreateTextFile(const std::string& path, const std::string& text);

// Adds line and a newline at the end of path (made 0600 with its folders when missing) in one
// write, so lines of concurrent runs never interleave.
bool AppendTextLine(const std::string& path, const std::string& line);
// Removes the file; true when it is gone (also when it never was).
bool RemoveTextFile(const std::string& path);
// The names of the regular files in folder, sorted; empty when it cannot be listed.
std::vector<std::string> FileNamesIn(const std::string& folder);

}  // namespace platform
