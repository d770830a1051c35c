/*
 * Finds the password for an archive and, where asked, checks that it fits before the real work
 * begins. A command first calls TakePasswordOptions, which strips the two options from its
 * arguments, and passes the result to GivenPassword or UnlockArchive. GivenPassword only picks a
 * source: the file, then standard input, then the environment. UnlockArchive builds on it, tests
 * the password against the archive and, if it is wrong, may try the fallback or ask on the
 * terminal.
 */
#include "cli/passwords.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "jobs/password_check.h"
#include "platform/text.h"
#include "platform/utf8_paths.h"

namespace cli {

namespace {

// The first line of in, without "\n" or "\r\n".
bool FirstLine(std::istream& in, std::string& line) {
  // Fails only when nothing could be read; a last line without a line end still counts.
  if (!std::getline(in, line) && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool TakePasswordOptions(std::vector<std::string>& args, TPasswordOptions& options,
                         std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    size_t taken = 0;
    if (args[i] == "--password-file") {
      if (i + 1 == args.size()) {
        error = "--password-file needs a file";
        return false;
      }
      options.File = args[i + 1];
      taken = 2;
    } else if (args[i] == "--password-stdin") {
      options.Stdin = true;
      taken = 1;
    } else {
      continue;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    // The erase moved the next argument to index i, so i steps back to meet the loop's ++i. At i =
    // 0 the unsigned value wraps to its maximum and ++i brings it back to 0, which is well
    // defined.
    --i;
  }
  if (options.Stdin && !options.File.empty()) {
    error = "give --password-file or --password-stdin, not both";
    return false;
  }
  return true;
}

bool GivenPassword(const TPasswordOptions& options, std::string& password, std::string& error,
                   bool repeat) {
  password.clear();
  if (!options.File.empty()) {
    std::ifstream file(platform::FsPathOf(options.File), std::ios::binary);
    if (!file || !FirstLine(file, password) || password.empty()) {
      error = file ? "the password file " + options.File + " is empty"
                   : "cannot read the password file " + options.File;
      password.clear();
      return false;
    }
    return true;
  }
  if (options.Stdin && StdinIsTerminal()) {
    // Typed by a person: without echo, and twice for a new backup, where a typo would lock
    // the files away for good.
    std::string again;
    if (!ReadSecret("Password: ", password) || password.empty() ||
        (repeat && (!ReadSecret("Repeat the password: ", again) || again != password))) {
      error = password.empty() ? "no password was typed" : "the two passwords are not the same";
      password.clear();
      return false;
    }
    return true;
  }
  if (options.Stdin) {
    if (!FirstLine(std::cin, password) || password.empty()) {
      error = "no password on standard input";
      password.clear();
      return false;
    }
    return true;
  }
  // Having no source is not an error: password stays empty and the caller decides what that means.
  if (const char* pw = std::getenv("STASHWICK_PASSWORD")) password = pw;
  return true;
}

int UnlockArchive(const std::u16string& archive, const TPasswordOptions& options,
                  std::string& password, const std::string& fallback) {
  const std::string shown = Display(archive);
  std::string error;
  if (!GivenPassword(options, password, error)) {
    std::cerr << "stashwick-cli: " << error << "\n";
    return kExitFatal;
  }
  std::u16string unreadable;
  // Checked even with an empty password, so an archive that needs none goes on without a question.
  jobs::TPasswordFit fit = jobs::CheckArchivePassword(archive, password, &unreadable);
  if (fit == jobs::TPasswordFit::Unreadable) {
    std::cerr << "stashwick-cli: " << platform::Utf16ToUtf8(unreadable) << "\n";
    return kExitFatal;
  }
  if (fit != jobs::TPasswordFit::Wrong) return -1;
  const bool given = !password.empty();
  // The fallback is tried only when nothing was given; a given password that is wrong ends the run
  // instead of being replaced.
  if (!given && !fallback.empty() &&
      jobs::CheckArchivePassword(archive, fallback) == jobs::TPasswordFit::Accepted) {
    password = fallback;
    return -1;
  }
  // A password given by file, standard input or environment is not asked again: a script
  // must fail, not hang.
  if (!given && !options.Stdin && StdinIsTerminal()) {
    for (int attempt = 0; attempt < 3 && fit == jobs::TPasswordFit::Wrong; ++attempt) {
      if (attempt > 0) std::cerr << "The password is wrong; try again.\n";
      // A failed read ends the tries early with fit still Wrong, which leads to the error below.
      if (!ReadSecret("Password for " + shown + ": ", password)) break;
      fit = jobs::CheckArchivePassword(archive, password);
    }
    if (fit != jobs::TPasswordFit::Wrong) return -1;
  }
  // The last wrong try must not stay in the caller's variable.
  password.clear();
  if (given || StdinIsTerminal()) {
    std::cerr << "stashwick-cli: " << shown << ": the password is wrong\n";
  } else {
    std::cerr << "stashwick-cli: " << shown
              << ": the archive is protected with a password; give it with --password-file "
                 "FILE or --password-stdin\n";
  }
  return kExitFatal;
}

}  // namespace cli
