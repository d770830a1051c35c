// The console the command line runs in: whether its streams are terminals, its width, a line
// read without echo, the user's cancel (Ctrl-C; SIGTERM or Ctrl-Break and closing the
// console window) and UTC calendar time. Thread-safe apart from InstallCancelHandler, which
// is called once at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

bool StdinIsTerminal();
bool StderrIsTerminal();

// Columns of the terminal on stderr; 80 when it does not say.
size_t TerminalWidth();

// Reads a line from standard input, not echoed where it is a terminal; false at its end.
bool ReadLineWithoutEcho(std::string& line);

// From now on the user's first cancel calls onCancel (which may only store to a lock-free
// atomic) and the process goes on; a second one ends the process at once, as it would
// without a handler.
void InstallCancelHandler(void (*onCancel)());

// UTC seconds since 1970 -> the broken-down UTC time.
void UtcTm(int64_t seconds, struct tm& tm);

}  // namespace platform
