// The host part of the test helpers on Windows: temporary folders through the standard
// library, programs run through CreateProcessW. The peer tools are Linux programs, so every
// test that needs one is skipped here; the Linux side checks what the Windows build writes.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle = nullptr;
  ~HandleCloser() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("swtest-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      const std::u8string path = fs::canonical(candidate).u8string();
      host_.assign(path.begin(), path.end());
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

std::string TempDir::Host(const std::string& relative) const {
  std::string path = host_ + "\\" + relative;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::u16string TempDir::Engine(const std::string& relative) const {
  return platform::HostToEnginePath(relative.empty() ? host_ : Host(relative));
}

CommandResult Run(const std::vector<std::string>& argv, const std::string& workDir) {
  CommandResult result;
  if (argv.empty()) return result;
  std::wstring commandLine;
  for (const auto& arg : argv) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    commandLine += Quoted(Wide(arg));
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HandleCloser readEnd, writeEnd, input;
  if (!CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0)) return result;
  SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
  input.handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.handle;
  startup.hStdOutput = writeEnd.handle;
  startup.hStdError = writeEnd.handle;
  PROCESS_INFORMATION process{};
  const std::wstring folder = Wide(workDir);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return result;
  }
  HandleCloser processHandle{process.hProcess}, threadHandle{process.hThread};
  // Our copy of the write end goes, so the read ends when the child's copies are closed.
  CloseHandle(writeEnd.handle);
  writeEnd.handle = nullptr;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(readEnd.handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    result.Output.append(chunk, got);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.ExitCode = static_cast<int>(code);
  // Console text ends its lines with CR LF here; the tests read lines as on Linux.
  for (size_t at = 0; (at = result.Output.find("\r\n", at)) != std::string::npos;) {
    result.Output.erase(at, 1);
  }
  return result;
}

bool PeersRunHere() {
  return false;
}

std::optional<std::string> FindTool(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> Python() {
  return std::nullopt;
}

std::string AbsoluteHostPath(const std::string& slashPath) {
  std::string path = "C:" + slashPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void SetHidden(const std::string& hostPath) {
  const std::wstring path = Wide(hostPath);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
    throw std::runtime_error("cannot hide " + hostPath);
  }
}

std::optional<bool> IsHidden(const std::string& hostPath) {
  const DWORD attributes = GetFileAttributesW(Wide(hostPath).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace testing_support
