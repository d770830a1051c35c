// The arguments of a POSIX program are bytes already: passed on as they are.
#include "platform/program_entry.h"

int main(int argc, char** argv) {
  return ProgramMain(std::vector<std::string>(argv, argv + argc));
}
