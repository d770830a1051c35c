// wmain: the arguments as Windows gives them (UTF-16, whatever the ANSI code page), turned
// into UTF-8 once. The console takes UTF-8 both ways, so names print as they are.
#include <windows.h>

#include "platform/program_entry.h"
#include "platform/text.h"
#include "platform/win32/win32_api.h"

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    args.push_back(platform::Utf16ToUtf8(platform::win32::FromWide(argv[i])));
  }
  return ProgramMain(std::move(args));
}
