// Running another program and waiting for it (the service manager, crontab), and the running
// program's own file. Host paths. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (searched in PATH) with argv, standard input from /dev/null, and waits. Its
// standard output and error land in output when given. The exit status; -1 when it could not
// be started, 128 + N when signal N ended it.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// How RunProgramWith starts the program beyond RunProgram's defaults.
struct TRunOptions {
  std::string Input;                    // written to its standard input, then closed
  std::vector<std::string> Unset;       // environment variables it does not get
  std::vector<std::string> Set;         // "NAME=VALUE" it gets (replacing the caller's)
};

// RunProgram with options: standard input from options.Input through a pipe, the caller's
// environment with options.Unset removed and options.Set added. The same status.
int RunProgramWith(const std::vector<std::string>& argv, const TRunOptions& options,
                   std::string* output = nullptr);

// Opens path with the desktop's own choice of program (xdg-open), which returns once that
// program is started; true when it did.
bool OpenWithDesktop(const std::string& path);

// The host path of the running program's executable; empty when unknown.
std::string ProgramPath();

}  // namespace platform
