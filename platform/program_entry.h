// The command-line program's entry point, kept in the platform layer: the host's own entry
// (main; wmain on Windows, whose arguments are UTF-16) turns the arguments into UTF-8 once,
// sets the console to take UTF-8 output, and calls ProgramMain, which the program defines.
// Linked into the program through the platform_entry library, never into the tests.
#pragma once

#include <string>
#include <vector>

// The program's arguments in UTF-8, its own name first; returns the exit status.
int ProgramMain(std::vector<std::string> args);
