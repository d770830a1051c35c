/*
 * Handles what the command line asks and draws on the terminal. Questions go to stderr and answers
 * come from stdin; when stdin is not a terminal, MessageBox returns a fixed answer without
 * reading. Progress events reach TProgressLine::Update through the callback that Observer hands
 * out, and are drawn as one line that rewrites itself. Questions and progress drawing share
 * gTerminal, so an update that is due to draw waits while a question is open.
 */
#include "cli/terminal.h"

#include <cstdio>
#include <iostream>
#include <mutex>

#include "cli/format.h"
#include "platform/console.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace cli {

namespace {

std::mutex gTerminal;  // one question at a time on the terminal

// Takes no lock itself: MessageBox already holds gTerminal, and std::mutex cannot be locked twice
// by one thread. End of input gives an empty string, just as a bare Enter does, so callers test
// std::cin to tell them apart.
std::string AskLine(const std::string& question) {
  std::cerr << question << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return {};
  return line;
}

class TTerminalPrompts : public platform::IPrompts {
 public:
  platform::TMsgResult MessageBox(const std::u16string& text,
                                  platform::TMsgButtons buttons) override {
    using platform::TMsgButtons;
    using platform::TMsgResult;
    // Decided before the lock and before any output, so a script gets its answer at once and the
    // message text is not printed.
    if (!StdinIsTerminal()) {
      switch (buttons) {
        case TMsgButtons::AbortRetryIgnore:
        case TMsgButtons::AbortRetryIgnoreAll:
        case TMsgButtons::AbortIgnore:
        case TMsgButtons::SkipKeepDamaged:
          return TMsgResult::Ignore;
        case TMsgButtons::YesNoNoToAllYesToAll:
          return TMsgResult::No;
        case TMsgButtons::OkCancel:
          return TMsgResult::Cancel;
      }
      // Reached only for a button set without a case above.
      return TMsgResult::None;
    }
    std::lock_guard lock(gTerminal);
    // Carriage return plus the erase-to-end-of-line sequence wipes a progress line that may be
    // standing there; otherwise the message would be written over it.
    std::cerr << "\r\033[K" << Utf8(platform::HostPathsInMessage(text)) << "\n";
    // An unrecognised answer asks again. Each case also returns once std::cin has failed; without
    // that test, end of input would repeat the question forever.
    for (;;) {
      std::string answer;
      switch (buttons) {
        case TMsgButtons::AbortRetryIgnore:
          answer = AskLine("[a]bort, [r]etry or [i]gnore? ");
          if (answer == "r") return TMsgResult::Retry;
          if (answer == "i") return TMsgResult::Ignore;
          if (answer == "a" || !std::cin) return TMsgResult::Abort;
          break;
        case TMsgButtons::AbortRetryIgnoreAll:
          answer = AskLine("[a]bort, [r]etry, [i]gnore or ignore [A]ll? ");
          if (answer == "r") return TMsgResult::Retry;
          if (answer == "i") return TMsgResult::Ignore;
          // Case matters: "A" ignores all while "a" aborts, so answers must not be lowercased
          // before comparing.
          if (answer == "A") return TMsgResult::IgnoreAll;
          if (answer == "a" || !std::cin) return TMsgResult::Abort;
          break;
        case TMsgButtons::AbortIgnore:
          answer = AskLine("[a]bort or [i]gnore? ");
          if (answer == "i") return TMsgResult::Ignore;
          if (answer == "a" || !std::cin) return TMsgResult::Abort;
          break;
        case TMsgButtons::YesNoNoToAllYesToAll:
          answer = AskLine("[y]es, [n]o, [N]o to all or [A]ll (yes to all)? ");
          if (answer == "y") return TMsgResult::Yes;
          if (answer == "N") return TMsgResult::NoToAll;
          if (answer == "A") return TMsgResult::YesToAll;
          if (answer == "n" || !std::cin) return TMsgResult::No;
          break;
        case TMsgButtons::SkipKeepDamaged:
          answer = AskLine("[s]kip (default) or [k]eep damaged copy? ");
          if (answer == "k") return TMsgResult::KeepDamaged;
          // Unlike in the other questions, a bare Enter is an answer here: it takes the default,
          // skip.
          if (answer == "s" || answer.empty() || !std::cin) return TMsgResult::Ignore;
          break;
        case TMsgButtons::OkCancel:
          answer = AskLine("[o]k or [c]ancel? ");
          if (answer == "o") return TMsgResult::Ok;
          if (answer == "c" || !std::cin) return TMsgResult::Cancel;
          break;
      }
    }
  }

  bool InputBox(const std::u16string& caption, const std::u16string& prompt,
                std::string& value) override {
    std::lock_guard lock(gTerminal);
    std::cerr << "\r\033[K" << Utf8(platform::HostPathsInMessage(caption)) << "\n";
    return ReadSecret(Utf8(prompt), value);
  }
};

}  // namespace

bool StdinIsTerminal() {
  return platform::StdinIsTerminal();
}
bool StderrIsTerminal() {
  return platform::StderrIsTerminal();
}

size_t TerminalWidth() {
  return platform::TerminalWidth();
}

std::shared_ptr<platform::IPrompts> MakeTerminalPrompts() {
  return std::make_shared<TTerminalPrompts>();
}

// Takes no lock, because InputBox calls it while holding gTerminal. On failure value keeps what it
// had.
bool ReadSecret(const std::string& prompt, std::string& value) {
  if (!StdinIsTerminal()) return false;
  std::cerr << prompt << std::flush;
  std::string line;
  const bool ok = platform::ReadLineWithoutEcho(line);
  // The user's Enter was not echoed, so the line is ended here; later output would otherwise
  // continue behind the prompt.
  std::cerr << "\n";
  if (ok) value = line;
  return ok;
}

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

std::string HostName(const std::u16string& storedName) {
  if (auto host = platform::EngineToHostPath(storedName)) return *host;
  return Utf8(storedName);
}

std::string Display(const std::u16string& enginePath) {
  if (auto host = platform::EngineToHostPath(enginePath)) return *host;
  return Utf8(enginePath);
}

// start_ is the base for throughput and time left, so construct this just before the job. last_
// has no meaning until shown_ is set.
TProgressLine::TProgressLine(bool enabled)
    : enabled_(enabled), start_(std::chrono::steady_clock::now()), last_() {}

TProgressLine::~TProgressLine() {
  Clear();
}

void TProgressLine::Update(const jobs::TJobProgress& p) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The line at 100% is drawn once at once; any other, and any later one, waits its turn.
  const bool last = !p.Counting && p.Percent >= 100 && !final_shown_;
  // The first line is drawn at once because shown_ is still false. With events at 0, 40 and 120
  // ms, those at 0 and 120 are drawn and the one at 40 is dropped.
  if (shown_ && now - last_ < std::chrono::milliseconds(100) && !last) return;
  last_ = now;
  if (last) final_shown_ = true;
  std::string line;
  if (p.Counting) {
    line = "counting files...";
  } else {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // An average since construction, not the current speed: 50 MB after 10 s shows 5 MB/s. The
    // test avoids dividing by zero.
    const double rate = seconds > 0 ? static_cast<double>(p.BytesDone) / seconds : 0;
    char head[64];
    std::snprintf(head, sizeof head, "%3d%%  %d/%d files  ", static_cast<int>(p.Percent),
                  p.FilesDone, p.FilesTotal);
    line = head + HumanSize(p.BytesDone) + " of " + HumanSize(p.BytesTotal) + "  " +
           HumanSize(static_cast<int64_t>(rate)) + "/s";
    if (const double left = jobs::SecondsLeft(p, seconds); left >= 0)
      line += "  " + Duration(left) + " left";
    // The 3 covers the two spaces before the path and one column left free. At width 80 with 50
    // characters used, room is 27. Comparing first keeps the unsigned subtraction from wrapping
    // around; below 10 columns the path is left out.
    const size_t room = TerminalWidth() > line.size() + 3 ? TerminalWidth() - line.size() - 3 : 0;
    if (room >= 10 && !p.CurrentFile.empty()) {
      line += "  " + MiddleShortened(Display(p.CurrentFile), room);
    }
  }
  std::lock_guard lock(gTerminal);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

// Does nothing when no line stands, so a disabled progress line writes no escape sequences to
// stderr.
void TProgressLine::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

// The callback captures this, so the TProgressLine must outlive the observer and the job using it.
// When disabled, Progress stays unset.
jobs::TJobObserver TProgressLine::Observer() {
  jobs::TJobObserver observer;
  if (enabled_) observer.Progress = [this](const jobs::TJobProgress& p) { Update(p); };
  return observer;
}

}  // namespace cli
