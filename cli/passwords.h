// Passwords on the command line: "--password-file FILE" and "--password-stdin" (never the
// password itself as an argument, which other users can read in the process list), the
// STASHWICK_PASSWORD environment variable, and asking once per archive on a terminal. A
// password is held in memory only and never printed.
#pragma once

#include <string>
#include <vector>

#include "cli/format.h"

namespace cli {

struct TPasswordOptions {
  std::string File;    // --password-file FILE
  bool Stdin = false;  // --password-stdin
};

// Takes the password options out of args. False, with the usage error in error, for a
// missing FILE or both options at once.
bool TakePasswordOptions(std::vector<std::string>& args, TPasswordOptions& options,
                         std::string& error);

// The password the options or STASHWICK_PASSWORD give: the first line of the file or of
// standard input, without its line end; on a terminal, standard input is asked without echo
// (twice with repeat). Empty when none is given. False, with why in error, when the file or
// standard input cannot be read, holds an empty first line, or the two typed differ.
bool GivenPassword(const TPasswordOptions& options, std::string& password, std::string& error,
                   bool repeat = false);

// Before a run reads the archive (engine form): when it holds encrypted files, settles the
// password once: the given one, else fallback (the settings' restore password) when it
// fits, else one asked on the terminal (three tries). Returns the exit status to end with
// after printing why (a wrong or missing password: 2), or -1 to go on with password.
int UnlockArchive(const std::u16string& archive, const TPasswordOptions& options,
                  std::string& password, const std::string& fallback = {});

}  // namespace cli
