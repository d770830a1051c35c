#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace platform {

namespace {

void (*gOnCancel)() = nullptr;
std::atomic<bool> gCancelled{false};

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

// Runs on a thread of its own; the second cancel ends the process with the status a
// cancelled console program has.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (gCancelled.exchange(true)) ExitProcess(130);
      if (gOnCancel != nullptr) gOnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool StdinIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
  return IsConsole(STD_ERROR_HANDLE);
}

size_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<size_t>(columns);
  }
  return 80;
}

bool ReadLineWithoutEcho(std::string& line) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool hide = GetConsoleMode(in, &saved) != 0;
  if (hide) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (hide) SetConsoleMode(in, saved);
  if (ok && !line.empty() && line.back() == '\r') line.pop_back();
  return ok;
}

void InstallCancelHandler(void (*onCancel)()) {
  gOnCancel = onCancel;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void UtcTm(int64_t seconds, struct tm& tm) {
  const auto t = static_cast<time_t>(seconds);
  gmtime_s(&tm, &t);
}

}  // namespace platform
