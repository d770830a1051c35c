// The command line's terminal: the engine's questions asked on the terminal (or answered
// for a script when stdin is not one), a no-echo password prompt, and one progress line
// on stderr when it is a terminal.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "jobs/job_types.h"
#include "platform/prompts.h"

namespace cli {

bool StdinIsTerminal();
bool StderrIsTerminal();
// Columns of the terminal on stderr; 80 when it does not say.
size_t TerminalWidth();

// Asks on the terminal when stdin is one. Otherwise: a failed file is skipped (Ignore), an
// overwrite question is answered No, a password request skips the item.
std::shared_ptr<platform::IPrompts> MakeTerminalPrompts();

// Reads a line from the terminal without echo; false when stdin is not a terminal or at EOF.
bool ReadSecret(const std::string& prompt, std::string& value);

// One self-overwriting progress line for the whole job: percent, files and bytes done of
// their totals, throughput, time left and the current file shortened in the middle to fit;
// "counting files..." while a backup counts its work. At most ten updates a second.
class TProgressLine {
 public:
  explicit TProgressLine(bool enabled);
  ~TProgressLine();
  void Update(const jobs::TJobProgress& progress);
  void Clear();
  jobs::TJobObserver Observer();

 private:
  bool enabled_;
  bool shown_ = false;
  bool final_shown_ = false;  // the 100% line was drawn
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// A stored name ("C:/home/a.txt", "dir/a.txt") as the host spells it ("/home/a.txt"); names
// on other drives as stored.
std::string HostName(const std::u16string& storedName);
// Engine-form path shown as the host path when it maps to one.
std::string Display(const std::u16string& enginePath);
std::string Utf8(const std::u16string& text);

}  // namespace cli
