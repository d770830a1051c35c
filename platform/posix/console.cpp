/*
 * Answers questions about the terminal, reads a line without showing it, and routes the first
 * interrupt or termination signal to one callback held in a file-wide pointer.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

namespace platform {

namespace {

void (*gOnCancel)() = nullptr;

// Runs in signal context, so the callback may only do what is async-signal-safe, such as setting a
// flag.
extern "C" void OnCancelSignal(int) {
  if (gOnCancel != nullptr) gOnCancel();
}

}  // namespace

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

size_t TerminalWidth() {
  winsize size{};
  // Measured on stderr; a redirected stderr or a reported width of 0 falls through to 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ReadLineWithoutEcho(std::string& line) {
  termios saved{};
  // Fails when stdin is no terminal; the line is then read as it comes, with nothing to restore.
  const bool hide = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (hide) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return ok;
}

void InstallCancelHandler(void (*onCancel)()) {
  // Set before the handlers go in, so a signal arriving at once finds it.
  gOnCancel = onCancel;
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls (the job stops at its own pace); the handler resets to
  // the default, so a second signal ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void UtcTm(int64_t seconds, struct tm& tm) {
  const auto t = static_cast<time_t>(seconds);
  gmtime_r(&t, &tm);
}

}  // namespace platform
