// Other programs on Windows: the desktop's choice through ShellExecuteW and the program's own
// path. Running service tools (systemctl, crontab) has no Windows meaning yet: the task
// scheduler is still to come, so RunProgram reports that it could not start anything.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/host_paths.h"
#include "platform/win32/win32_api.h"

namespace platform {

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  return RunProgramWith(argv, TRunOptions{}, output);
}

int RunProgramWith(const std::vector<std::string>&, const TRunOptions&, std::string* output) {
  if (output != nullptr) *output = "running other programs is not supported on this system yet";
  return -1;
}

bool OpenWithDesktop(const std::string& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win32::HostApiPath(path).c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL));
  return result > 32;
}

std::string ProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      const auto host = EngineToHostPath(win32::FromWide(std::wstring_view(buf.data(), n)));
      return host ? *host : std::string();
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
